#include "assembly/frmdiy.h"

frmdiy::frmdiy(QWidget *parent)
    : ChildForm(QStringLiteral("frmdiy"), QStringLiteral("电脑DIY"), 8955, 6705, parent)
{
}

void frmdiy::Load()
{
    moveToTopLeft();
}

void frmdiy::enterSaleMode()
{
    setCaption(QStringLiteral("售出"));
}
