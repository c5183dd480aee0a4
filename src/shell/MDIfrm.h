#pragma once
#include "widgets/ChildForm.h"

#include <QHash>
#include <functional>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

class QAction;
class frmdiy;
class QMenu;

// The main window: hosts every task window, carries the menus and the popup,
// stays maximised, and ends the program after the exit question.
class MDIfrm : public QMainWindow
{
    Q_OBJECT
public:
    explicit MDIfrm(QWidget *parent = nullptr);
    ~MDIfrm() override;

    static MDIfrm *instance();

    // Opens a task window: creates it with its Load, or only brings the open one to the front.
    template <class T> T *openChild();
    // The open window of that kind, if any.
    template <class T> T *openWindow() const;

    void openSaleMode();
    // The assembly form's print sheet, filled from its list view when it first opens.
    void openPrintSheet(const frmdiy &diy);
    void showAbout();
    // The exit question; Yes ends the program.
    void mnu_exit_Click();
    // What ending the program does (tests keep their event loop alive).
    static void setProgramEnder(std::function<void()> ender);

signals:
    // Emitted right before the program ends through the exit command.
    void ending();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void showOffline(bool offline);
    void showOfflineNotices();
    void connectCommands();
    QMdiSubWindow *host(ChildForm *form);
    QMdiSubWindow *findHost(const QMetaObject &kind) const;

    QMdiArea *m_area;
    QMenu *m_pop = nullptr;
    QHash<QString, QAction *> m_actions;
    bool m_showingNotices = false;
};

template <class T> T *MDIfrm::openWindow() const
{
    if (QMdiSubWindow *sw = findHost(T::staticMetaObject))
        return qobject_cast<T *>(sw->widget());
    return nullptr;
}

template <class T> T *MDIfrm::openChild()
{
    if (QMdiSubWindow *sw = findHost(T::staticMetaObject)) {
        sw->show();
        sw->raise();
        m_area->setActiveSubWindow(sw);
        return qobject_cast<T *>(sw->widget());
    }
    auto *form = new T;
    QMdiSubWindow *sw = host(form);
    form->Load();
    sw->show();
    m_area->setActiveSubWindow(sw);
    return form;
}
