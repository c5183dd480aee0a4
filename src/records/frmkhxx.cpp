#include "records/frmkhxx.h"

frmkhxx::frmkhxx(QWidget *parent)
    : ChildForm(QStringLiteral("frmkhxx"), QStringLiteral("客户信息"), 6900, 3255, parent)
{
}

void frmkhxx::Load()
{
    moveToTopLeft();
}

