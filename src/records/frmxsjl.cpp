#include "records/frmxsjl.h"

frmxsjl::frmxsjl(QWidget *parent)
    : ChildForm(QStringLiteral("frmxsjl"), QStringLiteral("销售记录"), 9135, 3195, parent)
{
}

void frmxsjl::Load()
{
    moveToTopLeft();
}

