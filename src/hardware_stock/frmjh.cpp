#include "hardware_stock/frmjh.h"

frmjh::frmjh(QWidget *parent)
    : ChildForm(QStringLiteral("frmjh"), QStringLiteral("进货"), 7785, 6075, parent)
{
}

void frmjh::Load()
{
    moveToTopLeft();
}

