#pragma once
#include "store/Recordset.h"
#include "widgets/ChildForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

// The customer address book: one customer of `client` at a time, browsed,
// added, edited and deleted through the window's own rows.
class frmkhxx : public ChildForm
{
    Q_OBJECT
public:
    explicit frmkhxx(QWidget *parent = nullptr);
    void Load();

    // The procedures of the window.
    void disp();
    void clear();
    void lock1();
    void unlock1();
    void cmdno();
    void cmdok();

    static constexpr int DetailCount = 6;

    // "add" or "edit"; empty until one of them is first used.
    QString mode;

    // The window's own customer rows; other windows' queries never touch them.
    const Recordset &rows() const { return *m_rows; }
    // Index of the customer on display in rows(), -1 while none.
    int shownRow() const { return m_shown; }

public slots:
    void onCmdaddClick();
    void onCmdeditClick();
    void onCmddelClick();
    void onCmdsaveClick();
    void onCmdtopClick();
    void onCmdproClick();
    void onCmdnextClick();
    void onCmdendClick();
    void onCmdqxClick();

private:
    QLineEdit *txtkh[DetailCount];
    QLabel *Label[DetailCount];
    QPushButton *cmdadd, *cmdedit, *cmddel, *cmdsave;
    QPushButton *cmdtop, *cmdpro, *cmdnext, *cmdend;
    QPushButton *cmdqd, *cmdqx;

    // Puts the cursor on row index `pos` (-1 before the first, RecordCount() past the last).
    void moveTo(int pos);

    std::shared_ptr<Recordset> m_rows = std::make_shared<Recordset>();
    int m_shown = -1;
};
