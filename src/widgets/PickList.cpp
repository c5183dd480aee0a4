#include "widgets/PickList.h"
#include "store/Mod.h"
#include "store/Numbers.h"
#include "widgets/PickListModel.h"

#include <QComboBox>
#include <QListView>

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
    view->setLayoutMode(QListView::Batched);
    combo->setView(view);
    combo->setModel(new PickListModel(combo));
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
    const Outcome o = key >= 0 ? Mod::readRowByKey(sql, key, row, found) : resolve(sql, combo->currentIndex(), row, found);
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
