#include "assembly/frmprn.h"

frmprn::frmprn(QWidget *parent)
    : ChildForm(QStringLiteral("frmprn"), QStringLiteral("打印"), 6645, 10005, parent)
{
}

void frmprn::Load()
{
    moveToTopLeft();
}

