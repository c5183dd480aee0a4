#pragma once
#include "widgets/ChildForm.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// Software price setting: pick a title, see and change its actual and quoted price.
class frmjgsdrj : public ChildForm
{
    Q_OBJECT
public:
    explicit frmjgsdrj(QWidget *parent = nullptr);
    void Load();

    QComboBox *cbomc;
    QLineEdit *txtsj;
    QLineEdit *txtbj;
    QPushButton *cmdok;
    QPushButton *cmdcancle;

public slots:
    void onCbomcClick();
    void onCmdokClick();
    void onCmdcancleClick();

private:
    void showNothingChosen();

    int m_shownIndex = 0;  // the entry the two prices belong to
};
