#pragma once
#include "widgets/ChildForm.h"
#include "widgets/DataGrid.h"

#include <QPushButton>

// The sales record: selldata in a read-only grid that keeps the rows it was bound to.
class frmxsjl : public ChildForm
{
    Q_OBJECT
public:
    explicit frmxsjl(QWidget *parent = nullptr);
    void Load();

public slots:
    void onCmdqdClick();

private:
    DataGrid *dgd;
    QPushButton *cmdqd;
};
