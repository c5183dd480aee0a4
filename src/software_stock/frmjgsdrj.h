#pragma once
#include "widgets/ChildForm.h"

class frmjgsdrj : public ChildForm
{
    Q_OBJECT
public:
    explicit frmjgsdrj(QWidget *parent = nullptr);
    void Load();
};
