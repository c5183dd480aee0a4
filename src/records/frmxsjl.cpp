/*
 * Shows the sales record in a grid, read afresh each time Load runs, and closes after a confirmed
 * exit question. The constructor only builds and wires the widgets; the rows arrive with Load.
 */
#include "records/frmxsjl.h"
#include "store/Mod.h"
#include "store/Operations.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"

frmxsjl::frmxsjl(QWidget *parent)
    : ChildForm(QStringLiteral("frmxsjl"), QStringLiteral("销售记录"), 9135, 3195, parent)
    , dgd(new DataGrid(this))
    , cmdqd(new QPushButton(QStringLiteral("确 定"), this))
{
    placeTw(dgd, 120, 0, 8775, 2175);
    cmdqd->setObjectName(QStringLiteral("cmdqd"));
    placeTw(cmdqd, 7680, 2520, 1095, 495);
    // no default and no cancel button: Enter and Esc do nothing here
    connect(cmdqd, &QPushButton::clicked, this, &frmxsjl::onCmdqdClick);
}

void frmxsjl::Load()
{
    moveToTopLeft();
    const Outcome o = dgd->showRead(Operations::readSalesRecord,
                                    {QStringLiteral("商品名称"), QStringLiteral("实价"), QStringLiteral("报价"),
                                     QStringLiteral("数量"), QStringLiteral("总金额"), QStringLiteral("利润")});
    // The shared result is replaced only after a good read, so a failure leaves the earlier one in
    // Mod::rs.
    if (o)
        Mod::rs = dgd->result();
    else
        showDatabaseError(this, o.message);
}

void frmxsjl::onCmdqdClick()
{
    if (askExitQuestion(this))
        closeForm();
}
