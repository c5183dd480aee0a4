#include "widgets/PickList.h"
#include "store/Mod.h"
#include "store/Numbers.h"
#include "widgets/PickListModel.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QListView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QScreen>
#include <QStyleFactory>

namespace {

// Fusion's menu-style popup (SH_ComboBox_Popup) sizes itself at every opening by
// measuring the text and the row of every entry: 140 ms for 40,000 entries. The combo
// asks its style that one question as the popup opens; answered "a list" once, Qt
// sizes the popup from the first rows alone, and PopupPlacer then gives it the place
// and size the menu-style popup takes, from one row's height.
class PopupStyle : public QProxyStyle
{
public:
    explicit PopupStyle(QStyle *base) : QProxyStyle(base) {}
    mutable bool listOnce = false;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returned) const override
    {
        if (hint == SH_ComboBox_Popup && listOnce) {
            listOnce = false;
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

class PopupPlacer : public QObject
{
public:
    PopupPlacer(QComboBox *combo, PopupStyle *style) : QObject(combo), m_combo(combo), m_style(style)
    {
        combo->installEventFilter(this);
    }
    // The entries changed: the width is measured again at the next opening.
    void forgetWidth() { m_width = -1; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (watched == m_combo && opensPopup(e->type())) {
            // around the combo's own handling of what may open the popup
            QStyleOptionComboBox opt;
            opt.initFrom(m_combo);
            opt.editable = m_combo->isEditable();
            const bool menuStyle = m_style->styleHint(QStyle::SH_ComboBox_Popup, &opt, m_combo, nullptr);
            QWidget *container = m_combo->view()->parentWidget();
            const bool wasShown = container->isVisible();
            m_style->listOnce = menuStyle;
            const bool handled = static_cast<QObject *>(m_combo)->event(e);
            const bool opened = menuStyle && !m_style->listOnce && !wasShown && container->isVisible();
            m_style->listOnce = false;
            if (opened)
                place(container);
            return handled;
        }
        return false;
    }

private:
    static bool opensPopup(QEvent::Type t)
    {
        return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::KeyPress;
    }
    void place(QWidget *container);

    QComboBox *m_combo;
    PopupStyle *m_style;
    int m_width = -1;  // the entries' widest text, measured at the first opening
};

// As the menu-style popup: as tall as every entry or the screen, the current entry over
// the combo, as wide as the entries; with the height of one row for all (uniform sizes).
void PopupPlacer::place(QWidget *container)
{
    QAbstractItemView *view = m_combo->view();
    const int count = m_combo->count();
    const int rowHeight = qMax(1, view->sizeHintForRow(0));
    const int listed = qMin(count, m_combo->maxVisibleItems());
    // frames and margins, as Qt added them (where the rows had no room, as they stand)
    int around = container->height() - listed * rowHeight;
    if (around < 0)
        around = container->height() - view->viewport()->height();
    const int vMargin = m_combo->style()->pixelMetric(QStyle::PM_MenuVMargin, nullptr, m_combo);
    const QRect screen = m_combo->screen()->geometry();
    const int current = qMax(0, m_combo->currentIndex());
    const QPoint at = m_combo->mapToGlobal(QPoint(0, 0));

    const qint64 whole = qint64(count) * rowHeight + around + 2 * vMargin;
    const int height = int(qMin<qint64>(whole, screen.height()));
    qint64 top = at.y() - qint64(current) * rowHeight;
    top = qBound<qint64>(screen.top(), top, qint64(screen.bottom()) + 1 - height);

    if (m_width < 0) {
        // the entries a screen can show around the current one
        const int reach = screen.height() / rowHeight + 1;
        const QFontMetrics fm = m_combo->fontMetrics();
        int widest = 0;
        for (int k = qMax(0, current - reach); k < qMin(count, current + reach); ++k)
            widest = qMax(widest, fm.horizontalAdvance(m_combo->itemText(k)));
        QStyleOptionComboBox opt;
        opt.initFrom(m_combo);
        m_width = m_combo->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(widest, 0), m_combo).width();
    }
    const int width = qMin(qMax(container->width(), m_width), screen.width());
    int left = qMin(at.x(), screen.right() + 1 - width);
    left = qMax(left, screen.left());
    // as Qt does before it sizes the popup: from the top, the scroll arrows hidden until the
    // new size needs them (they show again as the scroll range changes)
    view->scrollToTop();
    for (QWidget *arrow : container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (arrow != view)
            arrow->hide();
    container->setGeometry(left, int(top), width, height);
    if (whole > height) {
        // the current entry in the middle, where it can be
        const int first = current - height / rowHeight / 2;
        const bool perItem = view->verticalScrollMode() == QAbstractItemView::ScrollPerItem;
        view->verticalScrollBar()->setValue(perItem ? first : first * rowHeight);
    }
}

} // namespace

namespace PickList {

void prepare(QComboBox *combo)
{
    combo->setEditable(false);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(4);
    combo->setMaxVisibleItems(20);
    auto *view = new QListView(combo);
    view->setUniformItemSizes(true);
    combo->setView(view);
    auto *style = new PopupStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(combo);
    combo->setStyle(style);
    auto *placer = new PopupPlacer(combo, style);
    auto *model = new PickListModel(combo);
    QObject::connect(model, &QAbstractItemModel::modelReset, placer, [placer] { placer->forgetWidth(); });
    combo->setModel(model);
}

static PickListModel *listModel(QComboBox *combo)
{
    auto *model = qobject_cast<PickListModel *>(combo->model());
    if (!model) {
        model = new PickListModel(combo);
        combo->setModel(model);
    }
    return model;
}

Outcome fillFromQuery(QComboBox *combo, const QString &sql, int column)
{
    const Outcome o = listModel(combo)->load(sql, column);
    combo->setCurrentIndex(-1);
    return o;
}

bool isChosen(const QComboBox *combo)
{
    const QString t = combo->currentText();
    return !t.isEmpty() && t != None;
}

Outcome resolve(const QString &sql, int position, QVariantList *row, bool *found)
{
    return Mod::readRowAt(sql, position - 1, row, found);
}

Outcome resolveShown(const QComboBox *combo, const QString &sql, int column, QVariantList *row, bool *found)
{
    // by the identity kept beside the entry: stepping over k-1 rows to reach the k-th costs
    // in proportion to k; without an identity (a view, say) by the position
    const auto *model = qobject_cast<const PickListModel *>(combo->model());
    const qint64 key = model ? model->keyAt(combo->currentIndex()) : -1;
    // the list's own query, found once as it was filled, where the pick reads that text
    const Query query = model && model->query().text == sql ? model->query() : Query::of(sql);
    const Outcome o = key >= 0 ? Mod::readRowByKey(query, key, row, found)
                               : Mod::readRowAt(query, combo->currentIndex() - 1, row, found);
    if (o && *found && Numbers::fieldText(row->value(column)) != combo->currentText())
        *found = false;
    // the changes match the name as text, which a name kept as bytes never equals
    if (o && *found && row->value(column).typeId() == QMetaType::QByteArray)
        return Outcome::failure(bytesNameMessage(combo->currentText()));
    return o;
}

QString bytesNameMessage(const QString &entry)
{
    return QStringLiteral("“%1”在数据库里存成了二进制数据（BLOB），不是文字：按名字改动库存或价格时找不到它，"
                          "所以不能选它。请先在数据库里把它改存为文字。")
        .arg(entry);
}

QString staleEntryMessage(const QString &entry)
{
    return QStringLiteral("“%1”在数据库中已经找不到了：列表内容已过时，请重新打开这个窗口。").arg(entry);
}

} // namespace PickList
