#pragma once
#include "widgets/ChildForm.h"

class frmjhrj : public ChildForm
{
    Q_OBJECT
public:
    explicit frmjhrj(QWidget *parent = nullptr);
    void Load();
};
