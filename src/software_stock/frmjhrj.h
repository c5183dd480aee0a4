#pragma once
#include "software_stock/SoftwareStockForm.h"

// Software stock-in: the copies that arrived raise the title's stock.
class frmjhrj : public SoftwareStockForm
{
    Q_OBJECT
public:
    explicit frmjhrj(QWidget *parent = nullptr);
};
