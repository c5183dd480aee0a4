#pragma once
#include "widgets/ChildForm.h"

class frmxcsprj : public ChildForm
{
    Q_OBJECT
public:
    explicit frmxcsprj(QWidget *parent = nullptr);
    void Load();
};
