/*
 * Sets the shared stock window to add the typed copies.
 */
#include "software_stock/frmjhrj.h"

frmjhrj::frmjhrj(QWidget *parent)
    : SoftwareStockForm(QStringLiteral("frmjhrj"), QStringLiteral("进货软件"), StockChange::Raise, parent)
{
}
