/*
 * Lets the operator put together a PC from one list per hardware category and shows the chosen
 * prices and their total. A pick goes to onComboClick, which rereads the prices; addlist then
 * copies them into the list view and addjg works out the deal price, while a changed quantity runs
 * addjg alone. Load has to come before the first pick, since it fills the lists and records the
 * entries that a failed pick returns to. Selling takes its models from the lists, but saving takes
 * its rows from the list view.
 */
#include "assembly/frmdiy.h"
#include "assembly/QuotationFile.h"
#include "store/Numbers.h"
#include "store/Operations.h"
#include "widgets/CategoryLists.h"
#include "widgets/DigitKeyFilter.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"
#include "widgets/PickList.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Tops of list and price box, categories 0 to 13 in the left column, 14 to 16 in the right.
const int LeftTops[] = {360, 765, 1155, 1560, 1965, 2355, 2760, 3165, 3555, 3960, 4365, 4755, 5160, 5565};
const int RightTops[] = {360, 765, 1155};
const int LabelDrop = 60;  // a label stands a little lower than its list

// The order is the index that onDiyCommandClick switches on and that Load, addlist and
// enterSaleMode use to enable, hide or move a button; a new order must be carried to all of them.
const char *const CommandCaptions[] = {"打印", "售出", "保存", "重填", "离开"};
const int CommandLefts[] = {5445, 6075, 6690, 7305, 7920};
const int CommandTop = 2310;

QLineEdit *priceBox(const QString &name, const QColor &background, QWidget *form)
{
    auto *box = new QLineEdit(form);
    box->setObjectName(name);
    showText(box, QStringLiteral("0"));
    box->setEnabled(false);
    setBackground(box, background);
    setTextColor(box, Qt::black);  // shown, not typed: the price must stay readable
    return box;
}

} // namespace

frmdiy::frmdiy(QWidget *parent)
    : ChildForm(QStringLiteral("frmdiy"), QStringLiteral("电脑DIY"), 8955, 6705, parent)
{
    setFont(songti(9));
    lists = new CategoryLists(this, Colours::LightBlue);
    for (int i = 0; i < CategoryCount; ++i) {
        // List 15, for example, takes RightTops[1], so it stands at 765 in the column at 5445.
        const bool left = i < 14;
        const int top = left ? LeftTops[i] : RightTops[i - 14];
        Combo[i] = lists->Combo(i);
        placeTw(Combo[i], left ? 1095 : 5445, top, 2415, 300);
        DiyText[i] = priceBox(QStringLiteral("DiyText(%1)").arg(i), Colours::LightBlue, this);
        placeTw(DiyText[i], left ? 3570 : 7905, top, 615, 270);
        DiyLabel[i] = lists->DiyLabel(i);
        int labelLeft = left ? 630 : 4755;
        if (i == 9)
            labelLeft = 600;
        else if (i == 14)
            labelLeft = 4950;
        moveTw(DiyLabel[i], labelLeft, top + LabelDrop);
        // Must come before the room is measured, which depends on the label's fitted width.
        DiyLabel[i]->adjustSize();
        // a long label ("显示器:") must not run under its list
        const int room = Combo[i]->x() - 2 - DiyLabel[i]->geometry().right();
        // With the list at x 65 and the label's right edge at 70, room is 65 - 2 - 70 = -7, so the
        // label moves 7 pixels left.
        if (room < 0)
            DiyLabel[i]->move(DiyLabel[i]->x() + room, DiyLabel[i]->y());
    }

    txtsl = new QLineEdit(this);
    txtsl->setObjectName(QStringLiteral("txtsl"));
    showText(txtsl, QStringLiteral("1"));
    txtsl->setMaxLength(8);
    setBackground(txtsl, Colours::Pink);
    DigitKeyFilter::install(txtsl);
    placeTw(txtsl, 5445, 1845, 855, 270);
    DiyLabel[19] = captionLabel(QStringLiteral("DiyLabel(19)"), QStringLiteral("数量:"), 4950, 1890, this);

    DiyText[20] = priceBox(QStringLiteral("DiyText(20)"), Colours::Pink, this);
    placeTw(DiyText[20], 7200, 1845, 855, 270);
    DiyLabel[20] = captionLabel(QStringLiteral("DiyLabel(20)"), QStringLiteral("成交价:"), 6555, 1890, this);

    for (int k = 0; k < 5; ++k) {
        auto *b = new QPushButton(QString::fromUtf8(CommandCaptions[k]), this);
        b->setObjectName(QStringLiteral("DiyCommand(%1)").arg(k));
        placeTw(b, CommandLefts[k], CommandTop, 615, 375);
        connect(b, &QPushButton::clicked, this, [this, k] { onDiyCommandClick(k); });
        DiyCommand[k] = b;
    }

    lvwdiy = new QTreeWidget(this);
    lvwdiy->setObjectName(QStringLiteral("lvwdiy"));
    placeTw(lvwdiy, 4560, 2760, 4215, 3735);
    setBackground(lvwdiy, Colours::LightBlue);
    lvwdiy->setRootIsDecorated(false);
    lvwdiy->setUniformRowHeights(true);
    lvwdiy->setAllColumnsShowFocus(true);
    lvwdiy->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvwdiy->setHeaderLabels({QStringLiteral("类别"), QStringLiteral("配置名"), QStringLiteral("价格")});
    lvwdiy->header()->setStretchLastSection(false);
    const int widths[] = {750, 2500, 900};
    for (int c = 0; c < 3; ++c)
        lvwdiy->header()->resizeSection(c, tw(widths[c]));

    // Connected once all boxes exist, because both handlers lead to addjg, which writes to
    // DiyText[20].
    connect(lists, &CategoryLists::picked, this, &frmdiy::onComboClick);
    connect(txtsl, &QLineEdit::textChanged, this, &frmdiy::onTxtslChange);
    // No entry is on record before the first Load; -1 is a combo box's index for no current item.
    m_shownIndex.fill(-1);
}

bool frmdiy::isChosen(int i) const
{
    return lists->isChosen(i);
}

// Puts the lists, prices, list view and quantity back to their start; "重填" runs it too. A failed
// fill is reported only at the end, so the form is reset in either case. Sale mode is left as it
// is.
void frmdiy::Load()
{
    moveToTopLeft();
    const Outcome filled = lists->Load(false);
    for (int i = 0; i < CategoryCount; ++i) {
        m_shownIndex[i] = Combo[i]->currentIndex();
        showText(DiyText[i], QStringLiteral("0"));
    }
    showText(DiyText[20], QStringLiteral("0"));
    lvwdiy->clear();
    for (int i = 0; i < CategoryCount; ++i)
        new QTreeWidgetItem(lvwdiy, {DiyLabel[i]->text(), QString(), DiyText[i]->text()});
    showText(txtsl, QStringLiteral("1"));
    // These stay off until addlist runs, which takes a pick whose prices could all be read.
    for (int k = 0; k < 3; ++k)
        DiyCommand[k]->setEnabled(false);
    if (!filled)
        showDatabaseError(this, filled.message);
}

// Only hides and moves widgets: addlist still fills the hidden list view, and it is also what
// enables "售出".
void frmdiy::enterSaleMode()
{
    m_saleMode = true;
    setCaption(QStringLiteral("售出"));
    DiyCommand[0]->hide();
    DiyCommand[2]->hide();
    lvwdiy->hide();
    DiyCommand[3]->hide();
    moveTw(DiyCommand[1], 7000, 6000);
    moveTw(DiyCommand[4], 7920, 6000);
}

// Works in two passes: the first reads the price of every chosen category, the second shows them.
// No price box changes until all reads have succeeded, so old and new prices never stand side by
// side.
void frmdiy::onComboClick(int index)
{
    Q_UNUSED(index)  // every category is read again, whichever list was picked
    std::array<QString, CategoryCount> prices;
    for (int i = 0; i < CategoryCount; ++i) {
        if (!isChosen(i))
            continue;
        const QString entry = Combo[i]->currentText();
        QVariantList row;
        bool found = false;
        const Outcome o = lists->pickedRow(i, &row, &found);
        QString failure;
        if (!o)
            failure = o.message;
        else if (!found)
            failure = PickList::staleEntryMessage(entry);  // the rows changed since the list was filled
        // One failure puts back all the lists, not just the one picked in: if list 3 was picked
        // and the row of list 5 is gone, both return to their entry in m_shownIndex.
        if (!failure.isEmpty()) {
            // the pick is not taken: the form stays as it was before it
            for (int k = 0; k < CategoryCount; ++k)
                Combo[k]->setCurrentIndex(m_shownIndex[k]);
            showDatabaseError(this, failure);
            return;
        }
        // With fewer than three columns, value() gives an invalid QVariant instead of reading past
        // the end.
        prices[i] = Numbers::fieldText(row.value(2));
    }
    for (int i = 0; i < CategoryCount; ++i) {
        // From here the pick counts, and a later failed pick returns to this state.
        m_shownIndex[i] = Combo[i]->currentIndex();
        if (isChosen(i))
            showText(DiyText[i], prices[i]);
    }
    // Has to follow the loop above, since addlist copies the price boxes and addjg reads them.
    addlist();
    addjg();
}

void frmdiy::addlist()
{
    // The rows stay and only changed texts are set: a pick repaints the row it changed,
    // not the whole list (which took most of a pick's time). As after a refill, nothing
    // stays selected and the list shows its top.
    if (lvwdiy->topLevelItemCount() != CategoryCount) {
        // Gives every category a row, so that topLevelItem(i) below is not null.
        lvwdiy->clear();
        for (int i = 0; i < CategoryCount; ++i)
            new QTreeWidgetItem(lvwdiy);
    }
    lvwdiy->clearSelection();
    lvwdiy->setCurrentItem(nullptr);
    lvwdiy->scrollToTop();
    for (int i = 0; i < CategoryCount; ++i) {
        QTreeWidgetItem *item = lvwdiy->topLevelItem(i);
        const QString texts[] = {DiyLabel[i]->text(), Combo[i]->currentText(), DiyText[i]->text()};
        for (int c = 0; c < 3; ++c)
            if (item->text(c) != texts[c])
                item->setText(c, texts[c]);
    }
    for (int k = 0; k < 3; ++k)
        DiyCommand[k]->setEnabled(true);
}

// Reads the prices back from the boxes: 500 and 1200 with quantity 2 give 3400. The isChosen test
// is needed because a box keeps its last price when its list goes back to no model.
void frmdiy::addjg()
{
    double sum = 0;
    for (int i = 0; i < CategoryCount; ++i)
        if (isChosen(i) && !DiyText[i]->text().isEmpty())
            sum += Numbers::numericValue(DiyText[i]->text());
    showText(DiyText[20], Numbers::formatNumber(Numbers::numericValue(txtsl->text()) * sum));
}

void frmdiy::onTxtslChange()
{
    addjg();
}

void frmdiy::onDiyCommandClick(int index)
{
    switch (index) {
    case 0:
        printQuotation();
        break;
    case 1:
        sell();
        break;
    case 2:
        save();
        break;
    case 3:
        Load();
        break;
    case 4:
        closeForm();
        break;
    default:
        break;
    }
}

void frmdiy::printQuotation()
{
    emit printRequested();
}

// Sells the chosen models in one sellPc call. An empty quantity ends it without a message; one
// that is not a whole number is reported before sellPc is reached.
void frmdiy::sell()
{
    const QString text = txtsl->text();
    if (text.isEmpty())
        return;
    qint64 quantity = 0;
    if (!Numbers::parseWholeNumber(text, &quantity)) {
        showDatabaseError(this, QStringLiteral("数量“%1”不是可以记下的整数，没有售出。").arg(text));
        return;
    }
    QStringList models;
    for (int i = 0; i < CategoryCount; ++i)
        if (isChosen(i))
            models << Combo[i]->currentText();
    Outcome outcome = Operations::sellPc(models, quantity, text);
    if (!outcome) {
        // A refusal keeps its own message and puts the cursor in the quantity. The sentence that
        // no stock was changed is added only where that is certain.
        if (outcome.refused)
            txtsl->setFocus();
        else if (!outcome.maybeApplied)  // a commit that went out may have been applied
            outcome.message = QStringLiteral("售出没有完成，所有型号的库存都没有改动。\n%1").arg(outcome.message);
        showOutcome(this, outcome);
        return;
    }
    // The picks and prices stay, so the same PC can be sold again.
    showText(txtsl, QStringLiteral("1"));
}

// Passes label, model and price in the order encode writes them. A row with an empty model gives a
// line with four blanks between label and price, because encode puts two before each text after
// the first.
void frmdiy::save()
{
    QList<QStringList> rows;
    for (int r = 0; r < lvwdiy->topLevelItemCount(); ++r) {
        const QTreeWidgetItem *item = lvwdiy->topLevelItem(r);
        rows << QStringList{item->text(0), item->text(1), item->text(2)};
    }
    const Outcome o = QuotationFile::save(rows);
    if (!o)
        showDatabaseError(this, o.message);
}
