#include "software_stock/frmjgsdrj.h"

frmjgsdrj::frmjgsdrj(QWidget *parent)
    : ChildForm(QStringLiteral("frmjgsdrj"), QStringLiteral("价格设定（软件）"), 4740, 1695, parent)
{
}

void frmjgsdrj::Load()
{
    moveToTopLeft();
}

