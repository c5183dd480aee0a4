#include "software_stock/SoftwareStockForm.h"
#include "software_stock/SoftwareTitles.h"
#include "store/Mod.h"
#include "store/Numbers.h"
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

namespace {

// A title never seen in stock has no figure: the copies booked start it from 0.
const QString RaiseSql = QStringLiteral("update software set sl = coalesce(sl, 0) + ? where mc = ?");
const QString LowerSql = QStringLiteral("update software set sl = coalesce(sl, 0) - ? where mc = ?");

} // namespace

SoftwareStockForm::SoftwareStockForm(const QString &name, const QString &caption, StockChange change,
                                     QWidget *parent)
    : ChildForm(name, caption, 5940, 1680, parent)
    , m_change(change)
{
    cbomc = new QComboBox(this);
    cbomc->setObjectName(QStringLiteral("cbomc"));
    PickList::prepare(cbomc);
    placeTw(cbomc, 1080, 240, 2175, 300);
    captionLabel(QStringLiteral("Label1"), QStringLiteral("名 称"), 360, 240, this);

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

    cmdok = new QPushButton(QStringLiteral("确 定"), this);
    cmdok->setObjectName(QStringLiteral("cmdok"));
    placeTw(cmdok, 3360, 960, 975, 375);
    cmdok->setDefault(true);
    setDefaultButton(cmdok);

    cmdcancle = new QPushButton(QStringLiteral("取 消"), this);
    cmdcancle->setObjectName(QStringLiteral("cmdcancle"));
    placeTw(cmdcancle, 4560, 960, 975, 375);
    setCancelButton(cmdcancle);

    connect(cbomc, &QComboBox::activated, this, &SoftwareStockForm::onCbomcClick);
    connect(txtsl, &QLineEdit::textChanged, this, &SoftwareStockForm::onTxtslChange);
    connect(cmdok, &QPushButton::clicked, this, &SoftwareStockForm::onCmdokClick);
    connect(cmdcancle, &QPushButton::clicked, this, &SoftwareStockForm::onCmdcancleClick);
}

void SoftwareStockForm::Load()
{
    moveToTopLeft();
    const Outcome o = PickList::fillFromQuery(cbomc, Query, Mc);
    showNothingChosen();
    if (!o)
        showDatabaseError(this, o.message);
}

void SoftwareStockForm::showNothingChosen()
{
    cbomc->setCurrentIndex(0);
    m_shownIndex = 0;
    txtsl->setText(QStringLiteral("1"));
    txtsl->setEnabled(false);
    lbljg->setText(QStringLiteral("0"));
}

void SoftwareStockForm::showPrice(const QVariantList &row)
{
    const double quantity = Numbers::numericValue(txtsl->text());
    lbljg->setText(Numbers::formatNumber(quantity * priceValue(row.value(Bj))));
}

void SoftwareStockForm::onCbomcClick()
{
    if (!PickList::isChosen(cbomc)) {
        showNothingChosen();
        return;
    }
    QVariantList row;
    if (!readShownRow(this, cbomc, &row)) {
        cbomc->setCurrentIndex(m_shownIndex);
        return;
    }
    m_shownIndex = cbomc->currentIndex();
    txtsl->setEnabled(true);
    {
        // the price follows from this same fresh row; no second read
        const QSignalBlocker quiet(txtsl);
        txtsl->setText(Numbers::fieldText(row.value(Sl)));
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
    if (readShownRow(this, cbomc, &row))
        showPrice(row);
}

void SoftwareStockForm::onCmdokClick()
{
    const QString text = txtsl->text().trimmed();
    if (text.isEmpty() || lbljg->text().isEmpty())
        return;
    qint64 quantity = 0;
    if (!Numbers::parseSignedWholeNumber(text, &quantity)) {
        showNotice(this, QStringLiteral("数量“%1”无法保存：数量必须是整数，绝对值不超过 9223372036854775807。").arg(text));
        return;
    }
    const Outcome o = Mod::execute(m_change == StockChange::Raise ? RaiseSql : LowerSql,
                                   {quantity, cbomc->currentText()});
    if (!o) {
        showDatabaseError(this, o.message);
        return;
    }
    showNothingChosen();
}

void SoftwareStockForm::onCmdcancleClick()
{
    closeForm();
}
