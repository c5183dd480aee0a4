#include "software_stock/frmscrj.h"

frmscrj::frmscrj(QWidget *parent)
    : ChildForm(QStringLiteral("frmscrj"), QStringLiteral("售出软件"), 5940, 1680, parent)
{
}

void frmscrj::Load()
{
    moveToTopLeft();
}

