#pragma once
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QMdiSubWindow;

// A task window that lives inside the main window: fixed client size (given in
// twips), a default button for Enter and a cancel button for Esc, moved to the
// top-left corner of the main window's client area by its Load.
class ChildForm : public QWidget
{
    Q_OBJECT
public:
    ChildForm(const QString &name, const QString &caption, int clientWidthTw, int clientHeightTw,
              QWidget *parent = nullptr);

    void setDefaultButton(QPushButton *b) { m_default = b; }
    void setCancelButton(QPushButton *b) { m_cancel = b; }
    QPushButton *defaultButton() const { return m_default; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Whether the title bar offers a close box (the print sheet has none).
    bool hasCloseBox() const { return m_closeBox; }
    void setCloseBox(bool on) { m_closeBox = on; }

    // The sub-window that hosts the form in the main window, if any.
    QMdiSubWindow *subWindow() const;
    void moveToTopLeft();
    // Closes the window: its sub-window in the main window, or the form itself.
    void closeForm();
    void setCaption(const QString &caption);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPointer<QPushButton> m_default;
    QPointer<QPushButton> m_cancel;
    bool m_closeBox = true;
};
