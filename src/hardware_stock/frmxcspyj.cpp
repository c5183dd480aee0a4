#include "hardware_stock/frmxcspyj.h"

frmxcspyj::frmxcspyj(QWidget *parent)
    : ChildForm(QStringLiteral("frmxcspyj"), QStringLiteral("硬件"), 8040, 4350, parent)
{
}

void frmxcspyj::Load()
{
    moveToTopLeft();
}

