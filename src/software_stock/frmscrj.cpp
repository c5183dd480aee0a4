/*
 * Sets the shared stock window to subtract the typed copies.
 */
#include "software_stock/frmscrj.h"

frmscrj::frmscrj(QWidget *parent)
    : SoftwareStockForm(QStringLiteral("frmscrj"), QStringLiteral("售出软件"), StockChange::Lower, parent)
{
}
