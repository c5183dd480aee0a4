#pragma once
#include "store/Outcome.h"
#include "widgets/ChildForm.h"

class DataGrid;
class QComboBox;
class QLabel;
class QPushButton;

// The hardware stock view: the rows of one category in a read-only grid, as
// they stood when its query ran; the category is chosen by its label.
class frmxcspyj : public ChildForm
{
    Q_OBJECT
public:
    explicit frmxcspyj(QWidget *parent = nullptr);
    void Load();

public slots:
    void onCbozlClick();
    void onCmdokClick();

private:
    QLabel *Label1;
    QComboBox *cbozl;
    QPushButton *cmdok;
    DataGrid *dgd;

    // Binds the grid to the category's rows; on failure the grid keeps what it showed.
    Outcome showCategory(int index);
};
