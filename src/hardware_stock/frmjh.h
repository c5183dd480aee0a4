#pragma once
#include "hardware_stock/HardwareModelForm.h"

// Hardware stock-in: pick a model, type how many units arrived, OK adds them
// to the stock of every row of that model name.
class frmjh : public HardwareModelForm
{
    Q_OBJECT
public:
    explicit frmjh(QWidget *parent = nullptr);

private:
    QLineEdit *txtsl;  // quantity
};
