#pragma once
#include "widgets/ChildForm.h"

class frmdiy : public ChildForm
{
    Q_OBJECT
public:
    explicit frmdiy(QWidget *parent = nullptr);
    void Load();
    void enterSaleMode();
};
