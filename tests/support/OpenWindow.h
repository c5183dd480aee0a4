#pragma once
#include "shell/MDIfrm.h"
#include "support/Named.h"
#include "support/TestFolder.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <memory>

// A window of the stock tests on a program folder holding the test's rows, opened as the
// operator opens it: by its menu command in the main window, shown; or, without a
// command, on its own, loaded and shown. The windows go before the folder.
//   OpenWindow<HardwareModelForm> s(rows, "mnu_ckgl_jh_yj");
//   QVERIFY2(s.ok(), qPrintable(s.error()));
template <class Form> class OpenWindow
{
public:
    // An empty command: the main window only, for a test that times open() itself.
    OpenWindow(const QString &rows, const QString &command) : folder(rows)
    {
        if (!folder.ok())
            return;
        main = std::make_unique<MDIfrm>();
        main->show();
        if (!command.isEmpty())
            open(command);
    }
    explicit OpenWindow(const QString &rows) : folder(rows)
    {
        if (!folder.ok())
            return;
        m_own = std::make_unique<Form>();
        m_own->Load();
        m_own->show();
        form = m_own.get();
    }

    // The window that the menu command opens (again), as the operator then sees it.
    Form *open(const QString &command)
    {
        named<QAction>(main.get(), command)->trigger();
        QMdiSubWindow *sw = named<QMdiArea>(main.get(), QStringLiteral("MDIClient"))->activeSubWindow();
        form = sw ? qobject_cast<Form *>(sw->widget()) : nullptr;
        return form;
    }

    bool ok() const { return folder.ok() && form; }
    QString error() const
    {
        return folder.ok() ? QStringLiteral("no %1 opened").arg(QLatin1String(Form::staticMetaObject.className()))
                           : folder.error();
    }

    TestFolder folder;
    std::unique_ptr<MDIfrm> main;  // by a menu command only
    Form *form = nullptr;

private:
    std::unique_ptr<Form> m_own;
};
