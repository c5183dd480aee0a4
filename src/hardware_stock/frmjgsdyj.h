#pragma once
#include "widgets/ChildForm.h"

class frmjgsdyj : public ChildForm
{
    Q_OBJECT
public:
    explicit frmjgsdyj(QWidget *parent = nullptr);
    void Load();
};
