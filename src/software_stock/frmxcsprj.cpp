#include "software_stock/frmxcsprj.h"

frmxcsprj::frmxcsprj(QWidget *parent)
    : ChildForm(QStringLiteral("frmxcsprj"), QStringLiteral("软件"), 6780, 2700, parent)
{
}

void frmxcsprj::Load()
{
    moveToTopLeft();
}

