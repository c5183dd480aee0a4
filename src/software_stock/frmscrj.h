#pragma once
#include "software_stock/SoftwareStockForm.h"

// Software sale: the copies sold lower the title's stock. No sales record is
// written and the stock may fall below zero.
class frmscrj : public SoftwareStockForm
{
    Q_OBJECT
public:
    explicit frmscrj(QWidget *parent = nullptr);
};
