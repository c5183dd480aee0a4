/*
 * Shows the software table in a grid with one button that closes the window after a question. The
 * constructor only builds the widgets; Load runs the query, so it must be called before there are
 * rows to see.
 */
#include "software_stock/frmxcsprj.h"
#include "software_stock/SoftwareTitles.h"
#include "store/Mod.h"
#include "store/Operations.h"
#include "widgets/DataGrid.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"

#include <QPushButton>

frmxcsprj::frmxcsprj(QWidget *parent)
    : ChildForm(QStringLiteral("frmxcsprj"), QStringLiteral("软件"), 6780, 2700, parent)
{
    dgd = new DataGrid(this);
    placeTw(dgd, 360, 240, 6015, 1575);

    cmdok = new QPushButton(QStringLiteral("确 定"), this);
    cmdok->setObjectName(QStringLiteral("cmdok"));
    placeTw(cmdok, 5400, 2160, 975, 375);
    cmdok->setDefault(true);
    setDefaultButton(cmdok);

    connect(cmdok, &QPushButton::clicked, this, &frmxcsprj::onCmdokClick);
}

void frmxcsprj::Load()
{
    moveToTopLeft();
    // The headings follow the column order of the table: name, actual price, quoted price,
    // quantity.
    const Outcome o = dgd->showRead(Operations::readSoftwareTitles, {QStringLiteral("名称"), QStringLiteral("实价"),
                                                                    QStringLiteral("报价"), QStringLiteral("数量")});
    // The shared result is replaced only after a good read; a failure leaves the earlier one in
    // place.
    if (o)
        Mod::rs = dgd->result();
    else
        showDatabaseError(this, o.message);
}

void frmxcsprj::onCmdokClick()
{
    if (askExitQuestion(this))
        closeForm();
}
