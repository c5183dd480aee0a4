#pragma once
#include "widgets/ChildForm.h"

#include <QVariantList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The one design of software stock-in and software sale: pick a title, type
// the copies, OK moves its stock figure up or down by them. The price label
// values the quantity at the title's quoted price.
class SoftwareStockForm : public ChildForm
{
    Q_OBJECT
public:
    enum class StockChange { Raise, Lower };

    void Load();

    QComboBox *cbomc;
    QLineEdit *txtsl;
    QLabel *lbljg;
    QPushButton *cmdok;
    QPushButton *cmdcancle;

public slots:
    void onCbomcClick();
    void onTxtslChange();
    void onCmdokClick();
    void onCmdcancleClick();

protected:
    SoftwareStockForm(const QString &name, const QString &caption, StockChange change, QWidget *parent);

private:
    void showNothingChosen();
    void showPrice(const QVariantList &row);

    StockChange m_change;
    int m_shownIndex = 0;  // the entry the quantity and price belong to
};
