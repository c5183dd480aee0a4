#pragma once
#include "hardware_stock/HardwareModelForm.h"

// Hardware price setting: pick a model, see and retype its actual and quoted
// price, OK sets both prices of every row of that model name.
class frmjgsdyj : public HardwareModelForm
{
    Q_OBJECT
public:
    explicit frmjgsdyj(QWidget *parent = nullptr);

private:
    QLineEdit *txtsl;  // actual price
    QLineEdit *txtjj;  // quoted price
};
