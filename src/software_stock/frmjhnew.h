#pragma once
#include "widgets/ChildForm.h"

class frmjhnew : public ChildForm
{
    Q_OBJECT
public:
    explicit frmjhnew(QWidget *parent = nullptr);
    void Load();
};
