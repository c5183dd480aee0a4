/*
 * Lets the operator pick one hardware model and edit its values in boxes that a Design describes.
 * The Design supplies the captions, the boxes and the write function, so the same code serves
 * different windows. A pick reads the model's row afresh, fills the boxes and locks the other
 * lists; "确 定" checks the boxes, calls write and, on success, loads everything again. m_listIndex
 * and m_shownPosition remember the last accepted pick, for undoing a failed one and for naming the
 * model to write.
 */
#include "hardware_stock/HardwareModelForm.h"
#include "store/Numbers.h"
#include "store/StockRange.h"
#include "widgets/CategoryLists.h"
#include "widgets/DigitKeyFilter.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"
#include "widgets/PickList.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Places in twips: two columns of lists, the boxes below, the buttons bottom right.
constexpr int ColumnLabelLeft[2] = {300, 4170};
constexpr int ColumnListLeft[2] = {1200, 5070};
constexpr int LabelWidth = 900;
constexpr int ListWidth = 2415;
constexpr int ListHeight = 300;
constexpr int FirstTop = 240;
constexpr int RowPitch = 480;
constexpr int LeftColumnRows = 9;  // lists 0 to 8; 9 to 16 on the right
constexpr int BoxTop = 4800;
constexpr int BoxHeight = 270;
constexpr int ButtonTop = 5460;
constexpr int ButtonWidth = 975;
constexpr int ButtonHeight = 375;
constexpr int OkLeft = 5295;
constexpr int CancelLeft = 6510;

// "数 量:" → "数量", for the messages
QString plainName(const QString &labelText)
{
    QString s = labelText;
    s.remove(QLatin1Char(':'));
    s.remove(QLatin1Char(' '));
    return s;
}

QPushButton *button(const QString &name, const QString &text, int left, QWidget *form)
{
    auto *b = new QPushButton(text, form);
    b->setObjectName(name);
    placeTw(b, left, ButtonTop, ButtonWidth, ButtonHeight);
    return b;
}

} // namespace

// The base class is built first, so it reads name and caption before the move empties design. The
// body must therefore use m_design.
HardwareModelForm::HardwareModelForm(Design design, QWidget *parent)
    : ChildForm(design.name, design.caption, 7785, 6075, parent)
    , m_design(std::move(design))
{
    lists = new CategoryLists(this, Colours::Pink);
    for (int i = 0; i < CategoryCount; ++i) {
        const int col = i < LeftColumnRows ? 0 : 1;
        // List 9 starts the right column at 240 again, and list 16 stands at 240 + 7 * 480 = 3600.
        // The lowest on the left, list 8, ends at 4080 + 300 = 4380, above the boxes at 4800.
        const int top = FirstTop + (col == 0 ? i : i - LeftColumnRows) * RowPitch;
        QLabel *label = lists->DiyLabel(i);
        placeTw(label, ColumnLabelLeft[col], top, LabelWidth, ListHeight);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        placeTw(lists->Combo(i), ColumnListLeft[col], top, ListWidth, ListHeight);
    }
    connect(lists, &CategoryLists::picked, this, &HardwareModelForm::onComboClick);

    // m_boxes and m_boxLabels are filled in the order of m_design.boxes; the other methods rely on
    // index k meaning the same box in each.
    for (const Box &b : m_design.boxes) {
        auto *label = new QLabel(b.labelText, this);
        label->setObjectName(b.labelName);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        placeTw(label, b.labelLeft, BoxTop, LabelWidth, BoxHeight);
        m_boxLabels << label;

        auto *edit = new QLineEdit(this);
        edit->setObjectName(b.name);
        showText(edit, b.emptyValue);
        placeTw(edit, b.left, BoxTop, b.width, BoxHeight);
        setBackground(edit, Colours::Olive);
        DigitKeyFilter::install(edit);
        edit->setEnabled(false);
        m_boxes << edit;
    }

    cmdok = button(QStringLiteral("cmdok"), QStringLiteral("确 定"), OkLeft, this);
    cmdok->setDefault(true);
    setDefaultButton(cmdok);
    cmdcancel = button(QStringLiteral("cmdcancel"), QStringLiteral("取 消"), CancelLeft, this);
    setCancelButton(cmdcancel);

    connect(cmdok, &QPushButton::clicked, this, &HardwareModelForm::onCmdokClick);
    connect(cmdcancel, &QPushButton::clicked, this, &HardwareModelForm::onCmdcancelClick);
}

QComboBox *HardwareModelForm::Combo(int i) const
{
    return lists->Combo(i);
}

// 0 up to CategoryCount - 1 are the lists' labels, and 18 is the first box's label. An index
// without a label, such as 17, gives null through value(), so callers must check.
QLabel *HardwareModelForm::DiyLabel(int i) const
{
    if (i >= 0 && i < CategoryCount)
        return lists->DiyLabel(i);
    return m_boxLabels.value(i - 18);
}

void HardwareModelForm::Load()
{
    moveToTopLeft();
    const Outcome o = lists->Load(true);
    showNothingChosen();
    if (!o)
        showDatabaseError(this, o.message);
}

// Unlocks every list and locks the boxes at their empty values. Position 0 is the "无" entry, to
// which a failed first pick then returns.
void HardwareModelForm::showNothingChosen()
{
    lists->setAllEnabled(true);
    for (int k = 0; k < m_boxes.size(); ++k) {
        showText(m_boxes[k], m_design.boxes[k].emptyValue);
        m_boxes[k]->setEnabled(false);
    }
    m_shownPosition = 0;
}

// Picking "无" drops the model and frees the other lists. Any other pick counts only once its row
// was found; until then the boxes and the remembered pick stay untouched.
void HardwareModelForm::onComboClick(int index)
{
    QComboBox *combo = lists->Combo(index);
    if (!lists->isChosen(index)) {
        m_listIndex = qint16(index);
        showNothingChosen();
        return;
    }
    // the row is read afresh, by the entry's position
    QVariantList row;
    bool found = false;
    const Outcome o = lists->pickedRow(index, &row, &found);
    if (!o || !found) {
        // Leave the window as it was before this pick. While a model is chosen
        // only its own list can be picked in; otherwise every list showed "无".
        const QString entry = combo->currentText();
        // If this list showed position 5 and the row for position 7 is gone, it goes back to 5 and
        // the boxes still match. The entry's text is read before this, because currentText()
        // changes with the index.
        combo->setCurrentIndex(index == m_listIndex ? m_shownPosition : 0);
        if (!o)
            showDatabaseError(this, o.message);
        else
            showDatabaseError(this, PickList::staleEntryMessage(entry));
        return;
    }
    m_listIndex = qint16(index);
    m_shownPosition = combo->currentIndex();
    lists->enableOnly(index);
    for (int k = 0; k < m_boxes.size(); ++k) {
        m_boxes[k]->setEnabled(true);
        showText(m_boxes[k], Numbers::fieldText(row.value(m_design.boxes[k].rowColumn)));
    }
}

// Appends one value per box, in box order: a qint64 for an added quantity, which may be negative,
// and a double otherwise. It stops at the first bad box, with the list partly filled, so values
// count only when it returns true.
bool HardwareModelForm::readValues(QVariantList *values)
{
    for (int k = 0; k < m_boxes.size(); ++k) {
        const Box &b = m_design.boxes[k];
        const QString text = m_boxes[k]->text().trimmed();
        bool ok = false;
        QString why;
        if (b.kind == Box::AddedQuantity) {
            qint64 v = 0;
            ok = Numbers::parseSignedWholeNumber(text, &v);
            *values << v;
            why = QStringLiteral("%1必须是整数，绝对值不超过 %2。").arg(plainName(b.labelText)).arg(StockRange::Max);
        } else {
            double v = 0;
            ok = Numbers::parsePrice(text, &v);
            *values << v;
            why = QStringLiteral("%1必须是一个数。").arg(plainName(b.labelText));
        }
        if (!ok) {
            showNotice(this, QStringLiteral("%1“%2”无法保存：%3").arg(plainName(b.labelText), text, why));
            m_boxes[k]->setFocus();
            return false;
        }
    }
    return true;
}

// One empty box ends the call without a message, before anything is parsed or written.
void HardwareModelForm::onCmdokClick()
{
    for (QLineEdit *b : m_boxes)
        if (b->text().trimmed().isEmpty())
            return;
    QVariantList values;
    if (!readValues(&values))
        return;
    QStringList typed;
    for (QLineEdit *b : m_boxes)
        typed << b->text().trimmed();
    // The model is named by the text its list shows; the typed texts go along in the same order as
    // the parsed values.
    const Outcome o = m_design.write(lists->Combo(m_listIndex)->currentText(), values, typed);
    if (!o) {
        showOutcome(this, o);
        // a refused quantity stays for the operator to mend
        for (int k = 0; o.refused && k < m_boxes.size(); ++k)
            if (m_design.boxes[k].kind == Box::AddedQuantity)
                m_boxes[k]->setFocus();
        return;
    }
    // Reads the lists again after the write and returns to the state with no model chosen.
    Load();
}

// The question is asked even if nothing was typed; any answer but yes keeps the form open.
void HardwareModelForm::onCmdcancelClick()
{
    if (askExitQuestion(this))
        closeForm();
}
