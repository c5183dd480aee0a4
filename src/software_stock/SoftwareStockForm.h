#pragma once
#include "software_stock/SoftwareTitleForm.h"

#include <QVariantList>

class QLabel;
class QLineEdit;

// The one design of software stock-in and software sale: pick a title, type
// the copies, OK moves its stock figure up or down by them. The price label
// values the quantity at the title's quoted price.
class SoftwareStockForm : public SoftwareTitleForm
{
    Q_OBJECT
public:
    enum class StockChange { Raise, Lower };

public slots:
    void onTxtslChange();
    void onCmdokClick() override;

protected:
    SoftwareStockForm(const QString &name, const QString &caption, StockChange change, QWidget *parent);

private:
    QLineEdit *txtsl;
    QLabel *lbljg;

    void clearTitle() override;
    void showTitle(const QVariantList &row) override;
    void showPrice(const QVariantList &row);

    StockChange m_change;
};
