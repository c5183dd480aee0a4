#pragma once
#include "widgets/ChildForm.h"

class frmkhxx : public ChildForm
{
    Q_OBJECT
public:
    explicit frmkhxx(QWidget *parent = nullptr);
    void Load();
};
