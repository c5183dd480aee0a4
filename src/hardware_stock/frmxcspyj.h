#pragma once
#include "widgets/ChildForm.h"

class frmxcspyj : public ChildForm
{
    Q_OBJECT
public:
    explicit frmxcspyj(QWidget *parent = nullptr);
    void Load();
};
