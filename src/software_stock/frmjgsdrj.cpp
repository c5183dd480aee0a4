#include "software_stock/frmjgsdrj.h"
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

frmjgsdrj::frmjgsdrj(QWidget *parent)
    : ChildForm(QStringLiteral("frmjgsdrj"), QStringLiteral("价格设定（软件）"), 4740, 1695, parent)
{
    cbomc = new QComboBox(this);
    cbomc->setObjectName(QStringLiteral("cbomc"));
    PickList::prepare(cbomc);
    placeTw(cbomc, 1080, 240, 1575, 300);
    captionLabel(QStringLiteral("Label1"), QStringLiteral("名 称"), 360, 240, this);

    txtsj = priceBox(QStringLiteral("txtsj"), this);
    placeTw(txtsj, 3720, 240, 615, 270);
    captionLabel(QStringLiteral("Label2"), QStringLiteral("实价"), 2880, 240, this);

    txtbj = priceBox(QStringLiteral("txtbj"), this);
    placeTw(txtbj, 1080, 960, 615, 300);
    captionLabel(QStringLiteral("Label3"), QStringLiteral("报价"), 360, 960, this);

    cmdok = new QPushButton(QStringLiteral("确 定"), this);
    cmdok->setObjectName(QStringLiteral("cmdok"));
    placeTw(cmdok, 2160, 960, 975, 375);
    cmdok->setDefault(true);
    setDefaultButton(cmdok);

    cmdcancle = new QPushButton(QStringLiteral("取 消"), this);
    cmdcancle->setObjectName(QStringLiteral("cmdcancle"));
    placeTw(cmdcancle, 3480, 960, 975, 375);
    setCancelButton(cmdcancle);

    connect(cbomc, &QComboBox::activated, this, &frmjgsdrj::onCbomcClick);
    connect(cmdok, &QPushButton::clicked, this, &frmjgsdrj::onCmdokClick);
    connect(cmdcancle, &QPushButton::clicked, this, &frmjgsdrj::onCmdcancleClick);
}

void frmjgsdrj::Load()
{
    moveToTopLeft();
    const Outcome o = PickList::fillFromQuery(cbomc, Query, Mc);
    showNothingChosen();
    if (!o)
        showDatabaseError(this, o.message);
}

void frmjgsdrj::showNothingChosen()
{
    cbomc->setCurrentIndex(0);
    m_shownIndex = 0;
    txtsj->setText(QStringLiteral("0"));
    txtbj->setText(QStringLiteral("0"));
    txtsj->setEnabled(false);
    txtbj->setEnabled(false);
}

void frmjgsdrj::onCbomcClick()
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
    txtsj->setEnabled(true);
    txtbj->setEnabled(true);
    txtsj->setText(Numbers::fieldText(row.value(Sj)));
    txtbj->setText(Numbers::fieldText(row.value(Bj)));
}

void frmjgsdrj::onCmdokClick()
{
    if (txtsj->text().trimmed().isEmpty() || txtbj->text().trimmed().isEmpty())
        return;
    double sj = 0, bj = 0;
    for (auto [box, value] : {std::pair{txtsj, &sj}, std::pair{txtbj, &bj}}) {
        if (!Numbers::parsePrice(box->text(), value)) {
            showNotice(this, QStringLiteral("价格“%1”无法保存：价格必须是一个数。").arg(box->text().trimmed()));
            box->setFocus();
            return;
        }
    }
    const Outcome o = Mod::execute(QStringLiteral("update software set sj = ?, bj = ? where mc = ?"),
                                   {sj, bj, cbomc->currentText()});
    if (!o) {
        showDatabaseError(this, o.message);
        return;
    }
    showNothingChosen();
}

void frmjgsdrj::onCmdcancleClick()
{
    closeForm();
}
