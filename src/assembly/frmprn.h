#pragma once
#include "widgets/ChildForm.h"

class frmprn : public ChildForm
{
    Q_OBJECT
public:
    explicit frmprn(QWidget *parent = nullptr);
    void Load();
};
