#pragma once
#include "widgets/ChildForm.h"

class DataGrid;
class QPushButton;

// The software stock view: the whole software table in a read-only grid,
// as it stood when the window opened.
class frmxcsprj : public ChildForm
{
    Q_OBJECT
public:
    explicit frmxcsprj(QWidget *parent = nullptr);
    void Load();

public slots:
    void onCmdokClick();

private:
    DataGrid *dgd;
    QPushButton *cmdok;
};
