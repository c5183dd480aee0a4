#include "hardware_stock/frmjgsdyj.h"

frmjgsdyj::frmjgsdyj(QWidget *parent)
    : ChildForm(QStringLiteral("frmjgsdyj"), QStringLiteral("价格设定（硬件）"), 7785, 6075, parent)
{
}

void frmjgsdyj::Load()
{
    moveToTopLeft();
}

