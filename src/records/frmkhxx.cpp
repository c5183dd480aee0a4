/*
 * Browses and edits customer rows one at a time. Load reads the rows, and disp copies the row
 * under the cursor to the boxes and notes its index in m_shown. The cursor may step past either
 * end while the last customer stays on display, so changing and deleting go by m_shown, not by the
 * cursor. Add and edit unlock the boxes, stop browsing and set mode; a save reads mode, writes
 * through the store and, if that succeeds, locks the boxes again.
 */
#include "records/frmkhxx.h"
#include "store/Numbers.h"
#include "store/Operations.h"
#include "widgets/FormLook.h"
#include "widgets/Messages.h"

#include <QMessageBox>

namespace {
struct Detail {
    const char *caption;
    int labelLeft;
    int left;
    int top;
};
// box i holds column i of client
const Detail Details[frmkhxx::DetailCount] = {
    {"客户姓名:", 240, 1680, 240},
    {"电话:", 3600, 5040, 240},
    {"手机:", 240, 1680, 1080},
    {"E-mail:", 3480, 5040, 1080},
    {"地址:", 240, 1680, 1920},
    {"工作单位:", 3360, 5040, 1920},
};
} // namespace

frmkhxx::frmkhxx(QWidget *parent)
    : ChildForm(QStringLiteral("frmkhxx"), QStringLiteral("客户信息"), 6900, 3255, parent)
{
    for (int i = 0; i < DetailCount; ++i) {
        const Detail &d = Details[i];
        Label[i] = new QLabel(QString::fromUtf8(d.caption), this);
        Label[i]->setObjectName(QStringLiteral("Label(%1)").arg(i));
        Label[i]->setFont(songti(10.5));
        // The label fills the gap up to its box: for the name, 1680 - 240 = 1440 twips.
        placeTw(Label[i], d.labelLeft, d.top, d.left - d.labelLeft, 270);
        txtkh[i] = new QLineEdit(this);
        txtkh[i]->setObjectName(QStringLiteral("txtkh(%1)").arg(i));
        placeTw(txtkh[i], d.left, d.top, 1095, 270);
        // keep the boxes in the tab order next to each other
        if (i > 0)
            setTabOrder(txtkh[i - 1], txtkh[i]);
    }

    // Takes the member pointer by reference so that the new button lands in the field; a null
    // handler leaves the button unconnected.
    auto button = [this](QPushButton *&b, const char *name, const char *caption, int left, int top,
                         int width, int height, void (frmkhxx::*handler)()) {
        b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        placeTw(b, left, top, width, height);
        if (handler)
            connect(b, &QPushButton::clicked, this, handler);
    };
    button(cmdadd, "cmdadd", "添加", 240, 2520, 735, 255, &frmkhxx::onCmdaddClick);
    button(cmdedit, "cmdedit", "修改", 960, 2520, 735, 255, &frmkhxx::onCmdeditClick);
    button(cmddel, "cmddel", "删除", 1800, 2520, 735, 255, &frmkhxx::onCmddelClick);
    button(cmdsave, "cmdsave", "保存", 2520, 2520, 735, 255, &frmkhxx::onCmdsaveClick);
    button(cmdtop, "cmdtop", "首记录", 240, 2880, 735, 255, &frmkhxx::onCmdtopClick);
    button(cmdpro, "cmdpro", "上一条", 975, 2880, 735, 255, &frmkhxx::onCmdproClick);
    button(cmdnext, "cmdnext", "下一条", 1800, 2880, 735, 255, &frmkhxx::onCmdnextClick);
    button(cmdend, "cmdend", "尾记录", 2520, 2880, 735, 255, &frmkhxx::onCmdendClick);
    // Enter presses "确 定", which does nothing
    button(cmdqd, "cmdqd", "确 定", 4200, 2640, 1095, 375, nullptr);
    button(cmdqx, "cmdqx", "取 消", 5640, 2640, 1095, 375, &frmkhxx::onCmdqxClick);
    setDefaultButton(cmdqd);
    setCancelButton(cmdqx);
}

void frmkhxx::Load()
{
    moveToTopLeft();
    const Outcome outcome = Operations::readCustomers(&m_rows);
    if (!outcome)
        showDatabaseError(this, outcome.message);  // keeps the rows it had
    // disp sets this only when it finds a row, so with no customers it must already be -1, not the
    // index from an earlier load.
    m_shown = -1;
    m_rows->MoveFirst();
    disp();
    lock1();
    cmdtop->setEnabled(false);
    cmdend->setEnabled(true);
    cmdnext->setEnabled(true);
    cmdpro->setEnabled(false);
    cmdedit->setEnabled(false);
    cmddel->setEnabled(true);
    cmdsave->setEnabled(false);
}

void frmkhxx::moveTo(int pos)
{
    // Move counts from the current row, so it needs a known start: from the first row, 3 lands on
    // index 3 and -1 just before the rows.
    m_rows->MoveFirst();
    m_rows->Move(pos);
}

void frmkhxx::disp()
{
    // Without a current row the boxes and m_shown keep their last values; a caller that needs
    // empty boxes calls clear first.
    if (m_rows->RecordCount() <= 0 || m_rows->isEOF() || m_rows->isBOF())
        return;
    for (int i = 0; i < DetailCount; ++i)
        showText(txtkh[i], Numbers::fieldText(m_rows->value(i)));
    m_shown = m_rows->position();
}

void frmkhxx::clear()
{
    for (QLineEdit *box : txtkh)
        box->clear();
}

void frmkhxx::lock1()
{
    for (QLineEdit *box : txtkh)
        box->setReadOnly(true);
}

void frmkhxx::unlock1()
{
    for (QLineEdit *box : txtkh)
        box->setReadOnly(false);
}

// Stops browsing during an add or edit, so the cursor cannot be moved off the row before the save;
// also used when no customer is left.
void frmkhxx::cmdno()
{
    cmdtop->setEnabled(false);
    cmdpro->setEnabled(false);
    cmdnext->setEnabled(false);
    cmdend->setEnabled(false);
}

void frmkhxx::cmdok()
{
    cmdnext->setEnabled(true);
    cmdpro->setEnabled(true);
}

void frmkhxx::onCmdtopClick()
{
    cmdend->setEnabled(true);
    cmdnext->setEnabled(true);
    cmdpro->setEnabled(false);
    cmdtop->setEnabled(false);
    if (m_rows->RecordCount() > 0)
        m_rows->MoveFirst();
    disp();
}

void frmkhxx::onCmdendClick()
{
    cmdend->setEnabled(false);
    cmdnext->setEnabled(false);
    cmdpro->setEnabled(true);
    cmdtop->setEnabled(true);
    if (m_rows->RecordCount() > 0)
        m_rows->MoveLast();
    disp();
}

void frmkhxx::onCmdnextClick()
{
    cmdend->setEnabled(false);
    cmdpro->setEnabled(true);
    cmdtop->setEnabled(true);
    if (m_rows->isEOF()) {
        cmdnext->setEnabled(false);
        return;
    }
    // With three customers and the cursor on index 2, this puts the cursor at 3 while m_shown
    // stays 2, so edit and delete still reach the customer on display.
    m_rows->MoveNext();
    if (m_rows->isEOF())
        cmdnext->setEnabled(false);  // the last customer stays shown
    else
        disp();
}

void frmkhxx::onCmdproClick()
{
    cmdtop->setEnabled(false);
    cmdend->setEnabled(true);
    cmdnext->setEnabled(true);
    if (m_rows->isBOF()) {
        cmdpro->setEnabled(false);
        return;
    }
    m_rows->MovePrevious();
    if (m_rows->isBOF())
        cmdpro->setEnabled(false);  // the first customer stays shown
    else
        disp();
}

// Leaves m_shown alone; mode is what makes the save add a row instead of changing the one shown
// before.
void frmkhxx::onCmdaddClick()
{
    clear();
    unlock1();
    cmdno();
    txtkh[0]->setFocus();
    cmdsave->setEnabled(true);
    cmdedit->setEnabled(false);
    cmdadd->setEnabled(false);
    cmddel->setEnabled(false);
    mode = QStringLiteral("add");
}

void frmkhxx::onCmdeditClick()
{
    unlock1();
    cmdno();
    txtkh[0]->setFocus();
    cmdsave->setEnabled(true);
    cmdedit->setEnabled(false);
    cmdadd->setEnabled(false);
    cmddel->setEnabled(false);
    mode = QStringLiteral("edit");
}

void frmkhxx::onCmdsaveClick()
{
    // A name of blanks counts as missing; the window stays in its mode with the boxes unlocked.
    if (txtkh[0]->text().trimmed().isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("请输入姓名！"),
                        QMessageBox::Ok, this);
        box.exec();
        txtkh[0]->setFocus();
        return;
    }
    // Noted before the store call, which is given the recordset itself and may move its cursor.
    const int before = m_rows->position();
    QStringList details;
    for (QLineEdit *box : txtkh)
        details << box->text().trimmed();
    // an edit always has a customer on display; without one the text goes in as a new row
    const Outcome written = mode == QLatin1String("add") || m_shown < 0
        ? Operations::addCustomer(*m_rows, details)
        : Operations::changeCustomer(*m_rows, m_shown, details);
    if (!written) {
        // nothing typed is lost: the boxes, the mode and the cursor stay as they were
        moveTo(before);
        showDatabaseError(this, written.message);
        return;
    }
    // The written row is taken to be the one under the cursor, so the next edit or delete acts on
    // it.
    m_shown = m_rows->position();
    lock1();
    cmdadd->setEnabled(true);
    cmdedit->setEnabled(true);
    cmddel->setEnabled(true);
    cmdsave->setEnabled(false);
    cmdok();
}

void frmkhxx::onCmddelClick()
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), QStringLiteral("您是否真的要删除？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() != QMessageBox::Yes || m_rows->RecordCount() == 0 || m_shown < 0) {
        txtkh[0]->setFocus();
        return;
    }
    const int before = m_rows->position();
    const Outcome deleted = Operations::deleteCustomer(*m_rows, m_shown);
    if (!deleted) {
        moveTo(before);
        showDatabaseError(this, deleted.message);
        return;
    }
    // Must come before Load: when the last customer is gone, disp returns early and would leave
    // the deleted text in the boxes.
    clear();
    Load();
    // Load has just enabled two of the browse buttons, which have nothing to step through here.
    if (m_rows->RecordCount() == 0) {
        cmdno();
        return;
    }
    txtkh[0]->setFocus();
}

void frmkhxx::onCmdqxClick()
{
    if (askExitQuestion(this))
        closeForm();
}
