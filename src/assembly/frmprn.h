#pragma once
#include "widgets/ChildForm.h"

#include <array>

class QLabel;
class QPdfWriter;
struct PrinterChoice;
struct PrintOutcome;
class QPushButton;
class QTreeWidget;

// The quotation print sheet: a white page with the assembly form's list view
// copied into 18 rows of three labels (header first). Printing prints the
// page itself, without its buttons, and closes it once the print service has taken
// it; a print that went nowhere is told and the sheet stays.
class frmprn : public ChildForm
{
    Q_OBJECT
public:
    explicit frmprn(QWidget *parent = nullptr);

    void Load();
    // Copies the assembly form's list view: headers into element 17, rows into 0 … 16.
    void FillPrintSheet(const QTreeWidget &view);

    static constexpr int RowCount = 18;

public slots:
    void onCmdprnClick();
    void onCmdprnsetClick();
    void onCmdexitClick();

private:
    static constexpr int PrintResolution = 1200;

    void showButtons(bool on);
    bool renderSheet(QPdfWriter &writer, const PrinterChoice &choice, const QString &title);
    void printDone(const PrintOutcome &outcome);
    void choosePrinter();

    std::array<QLabel *, RowCount> lbl{};
    std::array<QLabel *, RowCount> lbl1{};
    std::array<QLabel *, RowCount> lbl2{};
    QPushButton *cmdprnset;
    QPushButton *Cmdprn;
    QPushButton *cmdexit;
    bool m_waiting = false;  // a print or a look at the print service is under way
};
