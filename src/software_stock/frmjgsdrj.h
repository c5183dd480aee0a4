#pragma once
#include "software_stock/SoftwareTitleForm.h"

class QLineEdit;

// Software price setting: pick a title, see and change its actual and quoted price.
class frmjgsdrj : public SoftwareTitleForm
{
    Q_OBJECT
public:
    explicit frmjgsdrj(QWidget *parent = nullptr);

public slots:
    void onCmdokClick() override;

private:
    QLineEdit *txtsj;
    QLineEdit *txtbj;

    void clearTitle() override;
    void showTitle(const QVariantList &row) override;
};
