#pragma once
#include "widgets/ChildForm.h"

class QLineEdit;
class QPushButton;

// The entry form for a product not yet in stock. It reads and writes nothing:
// OK has no action, Cancel asks the exit question.
class frmjhnew : public ChildForm
{
    Q_OBJECT
public:
    explicit frmjhnew(QWidget *parent = nullptr);
    void Load();

public slots:
    void onCmdcancelClick();

private:
    QLineEdit *txtzl;
    QLineEdit *txtlx;
    QLineEdit *txtpp;
    QLineEdit *txtsl;
    QLineEdit *txtsj;
    QLineEdit *txtbj;
    QPushButton *cmdok;
    QPushButton *cmdcancel;
};
