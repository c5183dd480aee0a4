#pragma once
#include "widgets/ChildForm.h"

class frmxsjl : public ChildForm
{
    Q_OBJECT
public:
    explicit frmxsjl(QWidget *parent = nullptr);
    void Load();
};
