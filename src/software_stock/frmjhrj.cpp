#include "software_stock/frmjhrj.h"

frmjhrj::frmjhrj(QWidget *parent)
    : ChildForm(QStringLiteral("frmjhrj"), QStringLiteral("进货软件"), 5940, 1680, parent)
{
}

void frmjhrj::Load()
{
    moveToTopLeft();
}

