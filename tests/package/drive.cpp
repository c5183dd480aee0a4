// Loaded into the installed program with LD_PRELOAD, it works the real windows as an
// operator would, offscreen, and prints what it saw: the package's test runs the program
// as the shop's accounts with it. It knows the windows only by their objectNames.
//   VANDREL_DRIVE="stock-in|CATEGORY|MODEL|QUANTITY"   books a hardware stock-in
//   VANDREL_DRIVE="read|CATEGORY|MODEL"                 reads the model's stock only
// Prints "message: TEXT" for every message box (answered with its default button),
// "stock: BEFORE AFTER" once done, and ends the program once today's copy is there.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

QWidget *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("MDIfrm") && w->isVisible())
            return w;
    }
    return nullptr;
}

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The model's stock as the stock-in box shows it on a pick.
bool pick(QWidget *form, int category, const QString &model, QString *shown)
{
    auto *combo = form->findChild<QComboBox *>(QStringLiteral("Combo(%1)").arg(category));
    auto *box = form->findChild<QLineEdit *>(QStringLiteral("txtsl"));
    if (!combo || !box)
        return false;
    const int at = combo->findText(model);
    if (at < 0)
        return false;
    combo->setCurrentIndex(at);
    emit combo->activated(at);
    *shown = box->text();
    return true;
}

class Driver : public QObject
{
public:
    Driver()
    {
        m_args = qEnvironmentVariable("VANDREL_DRIVE").split(QLatin1Char('|'));
        connect(&m_timer, &QTimer::timeout, this, &Driver::step);
        m_timer.start(50);
        m_clock.start();
    }

private:
    void step()
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            say(QStringLiteral("message: ") + box->text());
            if (QAbstractButton *b = box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
                b->click();
            return;
        }
        if (m_clock.elapsed() > 60000) {
            say(QStringLiteral("failed: nothing to do after 60 s"));
            QCoreApplication::exit(3);
            return;
        }
        QWidget *main = mainWindow();
        if (!main)
            return;
        if (!m_done) {
            m_done = true;
            run(main);
            return;
        }
        // ends once today's copy is made, so that the copy is not cut off
        const QString copy = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral("data/backup/shujuku-%1.db")
                                               .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
        if (QFileInfo::exists(copy) || m_clock.elapsed() > 20000) {
            m_timer.stop();
            main->close();
        }
    }

    void run(QWidget *main)
    {
        const bool book = m_args.value(0) == QLatin1String("stock-in");
        if ((book && m_args.size() != 4) || (!book && (m_args.size() != 3 || m_args[0] != QLatin1String("read")))) {
            say(QStringLiteral("failed: VANDREL_DRIVE=\"stock-in|CATEGORY|MODEL|QUANTITY\" or \"read|CATEGORY|MODEL\""));
            QCoreApplication::exit(3);
            return;
        }
        const int category = m_args[1].toInt();
        const QString model = m_args[2];
        auto *open = main->findChild<QAction *>(QStringLiteral("mnu_ckgl_jh_yj"));
        if (!open) {
            say(QStringLiteral("failed: no menu item mnu_ckgl_jh_yj"));
            QCoreApplication::exit(3);
            return;
        }
        open->trigger();
        QWidget *form = main->findChild<QWidget *>(QStringLiteral("frmjh"));
        QString before, after;
        if (!form || !pick(form, category, model, &before)) {
            say(QStringLiteral("failed: no model %1 in list %2 of the stock-in window").arg(model).arg(category));
            QCoreApplication::exit(3);
            return;
        }
        after = before;
        if (book) {
            form->findChild<QLineEdit *>(QStringLiteral("txtsl"))->setText(m_args[3]);
            form->findChild<QPushButton *>(QStringLiteral("cmdok"))->click();
            if (!pick(form, category, model, &after)) {
                say(QStringLiteral("failed: the model is gone after OK"));
                QCoreApplication::exit(3);
                return;
            }
        }
        say(QStringLiteral("stock: %1 %2").arg(before, after));
    }

    QStringList m_args;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_done = false;
};

void startDriver()
{
    new Driver;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
