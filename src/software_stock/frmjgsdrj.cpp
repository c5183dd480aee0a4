/*
 * Lets the user change the two prices of the title picked in the inherited list. The base class
 * calls showTitle or clearTitle as the pick changes, and OK checks both boxes, saves them together
 * and returns the window to no title.
 */
#include "software_stock/frmjgsdrj.h"
#include "software_stock/SoftwareTitles.h"
#include "store/Numbers.h"
#include "store/Operations.h"
#include "widgets/DigitKeyFilter.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"
#include "widgets/PickList.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace SoftwareTitles;

namespace {

QLineEdit *priceBox(const QString &name, QWidget *form)
{
    auto *box = new QLineEdit(form);
    box->setObjectName(name);
    DigitKeyFilter::install(box);
    return box;
}

} // namespace

// The list starts at 1080 and is 1575 wide, so it ends at 2655, left of the caption at 2880.
frmjgsdrj::frmjgsdrj(QWidget *parent)
    : SoftwareTitleForm(QStringLiteral("frmjgsdrj"), QStringLiteral("价格设定（软件）"), {4740, 1695, 1575, 2160, 3480},
                        parent)
{
    txtsj = priceBox(QStringLiteral("txtsj"), this);
    placeTw(txtsj, 3720, 240, 615, 270);
    captionLabel(QStringLiteral("Label2"), QStringLiteral("实价"), 2880, 240, this);

    txtbj = priceBox(QStringLiteral("txtbj"), this);
    placeTw(txtbj, 1080, 960, 615, 300);
    captionLabel(QStringLiteral("Label3"), QStringLiteral("报价"), 360, 960, this);

    // The base constructor made the buttons before these boxes, so without this chain Tab would
    // reach the boxes last.
    setTabOrder(cbomc, txtsj);
    setTabOrder(txtsj, txtbj);
    setTabOrder(txtbj, cmdok);
}

void frmjgsdrj::clearTitle()
{
    showText(txtsj, QStringLiteral("0"));
    showText(txtbj, QStringLiteral("0"));
    txtsj->setEnabled(false);
    txtbj->setEnabled(false);
}

void frmjgsdrj::showTitle(const QVariantList &row)
{
    txtsj->setEnabled(true);
    txtbj->setEnabled(true);
    showText(txtsj, Numbers::fieldText(row.value(Sj)));
    showText(txtbj, Numbers::fieldText(row.value(Bj)));
}

void frmjgsdrj::onCmdokClick()
{
    if (txtsj->text().trimmed().isEmpty() || txtbj->text().trimmed().isEmpty())
        return;
    double sj = 0, bj = 0;
    // Both prices are parsed before anything is saved, so one bad box leaves both stored prices
    // alone; the first bad one gets the focus.
    for (auto [box, value] : {std::pair{txtsj, &sj}, std::pair{txtbj, &bj}}) {
        if (!Numbers::parsePrice(box->text(), value)) {
            showNotice(this, QStringLiteral("价格“%1”无法保存：价格必须是一个数。").arg(box->text().trimmed()));
            box->setFocus();
            return;
        }
    }
    const Outcome o = Operations::setSoftwarePrices(cbomc->currentText(), sj, bj);
    if (!o) {
        showDatabaseError(this, o.message);
        return;
    }
    // Reached only after a successful save; on an error the typed prices stay for another try.
    showNothingChosen();
}
