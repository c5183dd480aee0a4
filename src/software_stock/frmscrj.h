#pragma once
#include "widgets/ChildForm.h"

class frmscrj : public ChildForm
{
    Q_OBJECT
public:
    explicit frmscrj(QWidget *parent = nullptr);
    void Load();
};
