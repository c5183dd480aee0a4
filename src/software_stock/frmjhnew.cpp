#include "software_stock/frmjhnew.h"

frmjhnew::frmjhnew(QWidget *parent)
    : ChildForm(QStringLiteral("frmjhnew"), QStringLiteral("新产品"), 6195, 2925, parent)
{
}

void frmjhnew::Load()
{
    moveToTopLeft();
}

