#pragma once
#include "widgets/ChildForm.h"

class frmjh : public ChildForm
{
    Q_OBJECT
public:
    explicit frmjh(QWidget *parent = nullptr);
    void Load();
};
