/*
 * Raises or lowers the stock of the software title chosen in cbomc, as m_change decides. Choosing
 * a title fills the quantity and the price from its row, and editing the quantity reads the row
 * again and works out the price anew. The OK button checks the quantity, hands it to Operations
 * and clears the choice when that succeeds.
 */
#include "software_stock/SoftwareStockForm.h"
#include "software_stock/SoftwareTitles.h"
#include "store/Numbers.h"
#include "store/Operations.h"
#include "store/StockRange.h"
#include "widgets/DigitKeyFilter.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"
#include "widgets/PickList.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

using namespace SoftwareTitles;

SoftwareStockForm::SoftwareStockForm(const QString &name, const QString &caption, StockChange change,
                                     QWidget *parent)
    : SoftwareTitleForm(name, caption, {5940, 1680, 2175, 3360, 4560}, parent)
    , m_change(change)
{
    txtsl = new QLineEdit(this);
    txtsl->setObjectName(QStringLiteral("txtsl"));
    DigitKeyFilter::install(txtsl);
    placeTw(txtsl, 4560, 240, 975, 375);
    captionLabel(QStringLiteral("Label2"), QStringLiteral("数 量"), 3600, 360, this);

    lbljg = new QLabel(this);
    lbljg->setObjectName(QStringLiteral("lbljg"));
    lbljg->setFrameStyle(QFrame::Box | QFrame::Plain);
    lbljg->setLineWidth(1);
    lbljg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    placeTw(lbljg, 1440, 960, 1455, 375);
    captionLabel(QStringLiteral("Label3"), QStringLiteral("价 格"), 360, 1080, this);

    connect(txtsl, &QLineEdit::textChanged, this, &SoftwareStockForm::onTxtslChange);
    // cbomc and cmdok are not created here, so the base constructor must have made them by now.
    // Tab then goes from title to quantity to OK.
    setTabOrder(cbomc, txtsl);
    setTabOrder(txtsl, cmdok);
}

void SoftwareStockForm::clearTitle()
{
    showText(txtsl, QStringLiteral("1"));
    txtsl->setEnabled(false);
    // Set last, so the price reads 0 whatever the change of the quantity text did, and also when
    // that text was "1" already and did not change.
    lbljg->setText(QStringLiteral("0"));
}

void SoftwareStockForm::showPrice(const QVariantList &row)
{
    // Takes the quantity from the box, not from the row, so the box must be filled first. Quantity
    // 3 at a price of 12.5 gives 37.5 before formatting.
    const double quantity = Numbers::numericValue(txtsl->text());
    lbljg->setText(Numbers::formatNumber(quantity * priceValue(row.value(Bj))));
}

void SoftwareStockForm::showTitle(const QVariantList &row)
{
    txtsl->setEnabled(true);
    {
        // the price follows from this same fresh row; no second read
        const QSignalBlocker quiet(txtsl);
        showText(txtsl, Numbers::fieldText(row.value(Sl)));
    }
    showPrice(row);
}

void SoftwareStockForm::onTxtslChange()
{
    if (!PickList::isChosen(cbomc)) {
        lbljg->setText(QStringLiteral("0"));
        return;
    }
    QVariantList row;
    // The row is read again at each edit, so the price follows the stored data. If the read fails,
    // the price is not recalculated.
    if (readShownRow(this, cbomc, &row))
        showPrice(row);
}

void SoftwareStockForm::onCmdokClick()
{
    const QString text = txtsl->text().trimmed();
    // With no quantity or no price there is nothing to save, and the click is passed over without
    // a message.
    if (text.isEmpty() || lbljg->text().isEmpty())
        return;
    qint64 quantity = 0;
    if (!Numbers::parseSignedWholeNumber(text, &quantity)) {
        showNotice(this, QStringLiteral("数量“%1”无法保存：数量必须是整数，绝对值不超过 %2。").arg(text).arg(StockRange::Max));
        txtsl->setFocus();
        return;
    }
    const QString title = cbomc->currentText();
    // Operations gets both the parsed number and the trimmed text it came from. Any value of
    // m_change other than Lower raises the stock.
    const Outcome o = m_change == StockChange::Lower ? Operations::lowerSoftwareStock(title, quantity, text)
                                                     : Operations::raiseSoftwareStock(title, quantity, text);
    if (!o) {
        showOutcome(this, o);
        // The entries stay as they are after a failure; a refusal also puts the cursor back in the
        // quantity for correction.
        if (o.refused)
            txtsl->setFocus();
        return;
    }
    // Reached only after success, so the same change is not left ready for a second click.
    showNothingChosen();
}
