/*
 * Checks the about box: its look, the ways it closes, how it finds and starts the
 * system-information program, and that two menu actions open it modally. Before each test, init()
 * puts in an in-memory registry and a starter that only records program names, so the dialog code
 * runs without touching the machine. A test fills the registry, drives the dialog through clicks,
 * keys or direct calls, then compares the recorded starts, the message boxes seen and the handles
 * still open. The tests that need the real starter or real lookup swap it in themselves, and
 * cleanup() resets both hooks.
 */
#include "shell/MDIfrm.h"
#include "shell/Registry.h"
#include "shell/frmAbout.h"
#include "support/MessageBoxAnswerer.h"
#include "support/Named.h"
#include "support/TestFolder.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

const QString SysInfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString LocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");

QByteArray textValue(const QString &s, bool terminator = true)
{
    // QString holds two bytes per UTF-16 unit, hence the doubled size: "abc" gives 6 bytes, or 8
    // with the terminator.
    QByteArray b(reinterpret_cast<const char *>(s.utf16()), int(s.size() * 2));
    if (terminator)
        b.append(2, '\0');
    return b;
}

QByteArray doubleWord(quint32 v)
{
    QByteArray b(4, '\0');
    // The byte order is fixed whatever the host: 0x12345678 is stored as 78 56 34 12.
    qToLittleEndian(v, b.data());
    return b;
}

// A registry that holds what the test puts in it, and answers like the real one:
// a value that needs more room than the buffer offers cannot be read.
class FakeRegistry : public Registry::Backend
{
public:
    struct Value {
        quint32 type;
        QByteArray data;
    };
    void put(const QString &key, const QString &name, quint32 type, const QByteArray &data)
    {
        // Key and value names are folded to lower case here and again on lookup, so a value stored
        // as "v" is also found as "V". A second put under the same names replaces the first.
        m_keys[key.toLower()][name.toLower()] = {type, data};
    }

    quintptr openKey(quint32 root, const QString &keyName, quint32 access) override
    {
        // Recorded before the key is looked up, so a failed open counts as well.
        accessAsked << access;
        if (root != Registry::LocalMachine || !m_keys.contains(keyName.toLower()))
            return 0;
        // Counting up before use makes the first handle 1 and leaves 0 free to mean failure.
        m_open.insert(++m_last, keyName.toLower());
        return m_last;
    }
    bool queryValue(quintptr key, const QString &valueName, QByteArray *buffer, quint32 *type,
                    quint32 *length) override
    {
        const auto &values = m_keys[m_open.value(key)];
        const auto v = values.constFind(valueName.toLower());
        // On entry the buffer's size is the room on offer. A missing value and one that is too
        // large both give false, with buffer, type and length left as they were.
        if (v == values.cend() || v->data.size() > buffer->size())
            return false;
        // Only the value's own bytes are overwritten and the buffer keeps its size, so the caller
        // must go by length to know where the data ends.
        std::copy(v->data.cbegin(), v->data.cend(), buffer->begin());
        *type = v->type;
        *length = quint32(v->data.size());
        return true;
    }
    void closeKey(quintptr key) override
    {
        // Closing a handle twice, or one that was never given out, removes nothing and fails the
        // running test.
        QVERIFY(m_open.remove(key) == 1);
    }
    // Zero after a call means that each handle it opened was closed again.
    int openKeys() const { return int(m_open.size()); }

    QList<quint32> accessAsked;

private:
    QHash<QString, QHash<QString, Value>> m_keys;
    // Maps an open handle to its lower-case key name; an entry lives from openKey to closeKey.
    QHash<quintptr, QString> m_open;
    quintptr m_last = 0;
};

bool isUnavailableNotice(const MessageBoxAnswerer::Seen &s)
{
    return s.text == QStringLiteral("此时系统信息不可用") && s.title == QStringLiteral("Vandrel")
        && s.icon == QMessageBox::NoIcon && s.buttons == QMessageBox::StandardButtons(QMessageBox::Ok);
}

} // namespace

class tst_about : public QObject
{
    Q_OBJECT
private:
    // Shared with Registry, so that a test can still add values and inspect handles after the
    // backend is installed.
    std::shared_ptr<FakeRegistry> reg;
    QStringList started;
    bool startWorks = true;

private slots:
    void init()
    {
        // A new registry for every test and data row keeps values, open handles and recorded
        // accesses from leaking into the next one.
        reg = std::make_shared<FakeRegistry>();
        Registry::setBackend(reg);
        started.clear();
        startWorks = true;
        // The starter reads startWorks when it is called, so a test may change it after this
        // point.
        frmAbout::setProgramStarter([this](const QString &program) {
            started << program;
            return startWorks;
        });
    }
    void cleanup()
    {
        Registry::setBackend(nullptr);
        // An empty function brings back the real starter and drops the lambda that points to this
        // object.
        frmAbout::setProgramStarter({});
    }

    void looksAsDesigned()
    {
        frmAbout about;
        QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
        QCOMPARE(about.windowTitle(), QStringLiteral("关于 Vandrel"));
        QCOMPARE(about.size(), QSize(382, 162));
        QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(about.palette().color(QPalette::Window), QColor(192, 192, 255));
        QCOMPARE(named<QLabel>(&about, "img")->geometry(), QRect(16, 24, 48, 48));
        QCOMPARE(named<QLabel>(&about, "img")->pixmap().size(), QSize(48, 48));
        QCOMPARE(named<QLabel>(&about, "lblTitle")->text(), QStringLiteral("Vandrel"));
        QCOMPARE(named<QLabel>(&about, "lblTitle")->geometry(), QRect(70, 16, 259, 32));
        QCOMPARE(named<QLabel>(&about, "lblTitle")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(named<QLabel>(&about, "lblTitle")->font().pointSizeF(), 14.25);
        QVERIFY(named<QLabel>(&about, "lblTitle")->alignment() & Qt::AlignHCenter);
        QCOMPARE(named<QPushButton>(&about, "cmdOK")->text(), QStringLiteral("确定"));
        QCOMPARE(named<QPushButton>(&about, "cmdOK")->geometry(), QRect(275, 112, 100, 23));
        QVERIFY(named<QPushButton>(&about, "cmdOK")->isDefault());
        QCOMPARE(named<QPushButton>(&about, "cmdSysInfo")->text(), QStringLiteral("系统信息(&S)..."));
        QCOMPARE(named<QPushButton>(&about, "cmdSysInfo")->geometry(), QRect(276, 136, 99, 23));
        QCOMPARE(named<QFrame>(&about, "Line1", 1)->objectName(), QStringLiteral("Line1(1)"));
        // The grey line covers x 6 to 377 and the white one x 8 to 378 from the same y, so grey
        // shows only at x 6 and 7. That is why the stacking order checked below matters.
        QCOMPARE(named<QFrame>(&about, "Line1", 1)->geometry(), QRect(6, 112, 372, 1));
        QCOMPARE(named<QFrame>(&about, "Line1", 1)->palette().color(QPalette::Window), QColor(128, 128, 128));
        QCOMPARE(named<QFrame>(&about, "Line1", 0)->objectName(), QStringLiteral("Line1(0)"));
        QCOMPARE(named<QFrame>(&about, "Line1", 0)->geometry(), QRect(8, 112, 371, 2));
        QCOMPARE(named<QFrame>(&about, "Line1", 0)->palette().color(QPalette::Window), QColor(Qt::white));
        // the white line lies over the grey one, both under the buttons
        const QObjectList order = about.children();
        // Child widgets are painted in the order of the children list, so a lower index means
        // further down in the stack.
        QVERIFY(order.indexOf(named<QFrame>(&about, "Line1", 1)) < order.indexOf(named<QFrame>(&about, "Line1", 0)));
        QVERIFY(order.indexOf(named<QFrame>(&about, "Line1", 0)) < order.indexOf(named<QPushButton>(&about, "cmdOK")));
    }

    void closes_data()
    {
        QTest::addColumn<int>("key");  // 0: a click on "确定"
        QTest::newRow("click") << 0;
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void closes()
    {
        QFETCH(int, key);
        frmAbout about;
        // Counting clicks on the button proves that each way out, Esc included, goes through cmdOK
        // and does not merely hide the dialog.
        QSignalSpy pressed(named<QPushButton>(&about, "cmdOK"), &QPushButton::clicked);
        about.show();
        // Key events depend on focus, which is settled only once the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&about));
        if (key)
            QTest::keyClick(about.focusWidget() ? about.focusWidget() : &about, Qt::Key(key));
        else
            QTest::mouseClick(named<QPushButton>(&about, "cmdOK"), Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
        QVERIFY(!about.isVisible());
        QCOMPARE(started, QStringList());
    }

    void altSStartsSysInfo()
    {
        reg->put(SysInfoKey, "PATH", Registry::TypeText, textValue("/opt/info/sysinfo"));
        frmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        QTest::keyClick(&about, Qt::Key_S, Qt::AltModifier);
        // an access key presses its button with a short animation
        QTRY_COMPARE(started, QStringList({"/opt/info/sysinfo"}));
        QVERIFY(about.isVisible());
    }

    void StartSysInfo_data()
    {
        QTest::addColumn<QString>("path");    // "-": no such value
        QTest::addColumn<QString>("folder");  // "-": no such value; "@": a folder holding MSINFO32.EXE
        QTest::addColumn<bool>("startWorks");
        QTest::addColumn<QStringList>("expectStarted");  // "@" stands for that folder
        QTest::addColumn<bool>("notice");
        QTest::newRow("path, started") << "/opt/info/sysinfo" << "@" << true << QStringList{"/opt/info/sysinfo"} << false;
        // Here the folder does hold the program, so a single recorded start shows that a PATH
        // value which fails to start does not fall back to the folder.
        QTest::newRow("path, start fails: no second try") << "/opt/info/sysinfo" << "@" << false
                                                          << QStringList{"/opt/info/sysinfo"} << true;
        QTest::newRow("folder with the program") << "-" << "@" << true << QStringList{"@/MSINFO32.EXE"} << false;
        QTest::newRow("folder with the program, start fails") << "-" << "@" << false
                                                              << QStringList{"@/MSINFO32.EXE"} << true;
        QTest::newRow("folder without the program") << "-" << "/nonexistent/folder" << true << QStringList() << true;
        QTest::newRow("neither value") << "-" << "-" << true << QStringList() << true;
    }
    void StartSysInfo()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, startWorks);
        QFETCH(QStringList, expectStarted);
        QFETCH(bool, notice);
        QTemporaryDir dir;
        // An empty file is enough, because the recording starter never runs it; only its presence
        // in the folder counts.
        QFile program(dir.filePath("MSINFO32.EXE"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        if (path != "-")
            reg->put(SysInfoKey, "PATH", Registry::TypeText, textValue(path));
        if (folder != "-")
            reg->put(LocationKey, "MSINFO", Registry::TypeText, textValue(folder == "@" ? dir.path() : folder));
        // The fetched local hides the field of the same name, hence the explicit this.
        this->startWorks = startWorks;
        // With a folder /tmp/x, "@/MSINFO32.EXE" becomes /tmp/x/MSINFO32.EXE; entries without "@"
        // stay as they are.
        expectStarted.replaceInStrings("@", dir.path());

        frmAbout about;
        about.show();
        // Has to exist before the click, since a modal message box would hold up the click until
        // something answers it.
        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(&about, "cmdSysInfo"), Qt::LeftButton);
        QCOMPARE(started, expectStarted);
        QCOMPARE(a.count(), notice ? 1 : 0);
        if (notice)
            QVERIFY(isUnavailableNotice(a.last()));
        QVERIFY(about.isVisible());
        QCOMPARE(reg->openKeys(), 0);
    }

    void aPathThatNamesNoFileCannotStart()
    {
        frmAbout::setProgramStarter({});  // the real one
        reg->put(SysInfoKey, "PATH", Registry::TypeText, textValue("/nonexistent/sysinfo"));
        frmAbout about;
        MessageBoxAnswerer a;
        about.StartSysInfo();
        QCOMPARE(a.count(), 1);
        QVERIFY(isUnavailableNotice(a.last()));
    }

    void GetKeyValue_data()
    {
        QTest::addColumn<QString>("valueName");  // the value is stored as "v"
        QTest::addColumn<quint32>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("expected");
        const QString full(1024, QLatin1Char('x'));
        const quint32 text = Registry::TypeText, dword = Registry::TypeDoubleWord;
        QTest::newRow("text") << "v" << text << textValue("C:\\WINDOWS\\msinfo32.exe") << true << "C:\\WINDOWS\\msinfo32.exe";
        QTest::newRow("Chinese text") << "V" << text << textValue("系统信息") << true << "系统信息";
        QTest::newRow("empty text") << "v" << text << textValue("") << true << "";
        QTest::newRow("text without terminator") << "v" << text << textValue("abc", false) << true << "abc";
        // This row and the next two fix the limit: 1024 units without terminator and 1023 with one
        // are both 2048 bytes and must be read, while 1024 with one is 2050 bytes and must fail.
        QTest::newRow("1024 characters without terminator") << "v" << text << textValue(full, false) << true << full;
        QTest::newRow("1023 characters and terminator") << "v" << text << textValue(full.left(1023)) << true << full.left(1023);
        QTest::newRow("1024 characters and terminator do not fit") << "v" << text << textValue(full) << false << "";
        QTest::newRow("double word") << "v" << dword << doubleWord(0x12345678) << true << "305419896";
        // Each byte is below 0x10, so joining hex digits without padding would show up: 0x1234 is
        // 4660, not 16909060.
        QTest::newRow("double word of small bytes") << "v" << dword << doubleWord(0x01020304) << true << "16909060";
        QTest::newRow("double word zero") << "v" << dword << doubleWord(0) << true << "0";
        // The number has to be treated as unsigned; a signed conversion would give -1.
        QTest::newRow("double word, all bits") << "v" << dword << doubleWord(0xFFFFFFFFu) << true << "4294967295";
        // Reading an unhandled type still succeeds but leaves the caller's string alone, unlike a
        // failed read, which empties it.
        QTest::newRow("other type keeps the text") << "v" << quint32(3) << QByteArray("\x01\x02", 2) << true << "旧值";
        QTest::newRow("expandable text is another type") << "v" << quint32(2) << textValue("%SystemRoot%") << true << "旧值";
        QTest::newRow("no such value") << "w" << text << textValue("x") << false << "";
        // The empty name makes the test ask for a key that was never stored.
        QTest::newRow("no such key") << "" << text << textValue("x") << false << "";
    }
    void GetKeyValue()
    {
        QFETCH(QString, valueName);
        QFETCH(quint32, type);
        QFETCH(QByteArray, data);
        QFETCH(bool, read);
        QFETCH(QString, expected);
        reg->put(SysInfoKey, "v", type, data);
        frmAbout about;
        // The preset text tells three results apart: replaced by the value read, kept for other
        // types, cleared on failure.
        QString value = QStringLiteral("旧值");
        const QString key = valueName.isEmpty() ? QStringLiteral("SOFTWARE\\Nobody") : SysInfoKey;
        QCOMPARE(about.GetKeyValue(Registry::LocalMachine, key, valueName, value), read);
        QCOMPARE(value, expected);
        // Exactly one open, asking for read access and nothing more, also in the rows where the
        // read fails.
        QCOMPARE(reg->accessAsked, QList<quint32>({Registry::KeyRead}));
        QCOMPARE(reg->openKeys(), 0);
    }

#ifndef Q_OS_WIN
    // Without a registry, the two values come from a system-information program on PATH.
    void standInFindsAProgramOnPath()
    {
        Registry::setBackend(nullptr);
        frmAbout::setProgramStarter({});
        QTemporaryDir bin, nothing;
        const QString marker = bin.filePath("ran");
        QFile script(bin.filePath("hardinfo"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The shell is named by its full path and echo is built into it, so the script runs even
        // with PATH cut down to this one folder.
        script.write(QStringLiteral("#!/bin/sh\necho ran > '%1'\n").arg(marker).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // PATH holds only the temporary folder, so a program installed on the machine cannot be
        // found instead.
        qputenv("PATH", bin.path().toLocal8Bit());

        frmAbout about;
        about.show();
        QString v;
        QVERIFY(about.GetKeyValue(Registry::LocalMachine, SysInfoKey, "PATH", v));
        QCOMPARE(v, bin.filePath("hardinfo"));
        QVERIFY(about.GetKeyValue(Registry::LocalMachine, LocationKey, "MSINFO", v));
        QCOMPARE(v, bin.path());
        QVERIFY(!about.GetKeyValue(Registry::CurrentUser, SysInfoKey, "PATH", v));
        QCOMPARE(v, QString());
        // The failed call above left v empty, so it is filled again to show that this failure
        // clears it too.
        v = "x";
        QVERIFY(!about.GetKeyValue(Registry::LocalMachine, SysInfoKey, "Other", v));
        QCOMPARE(v, QString());

        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(&about, "cmdSysInfo"), Qt::LeftButton);
        // The script runs as a separate process, so its marker file may appear some time after the
        // click returns.
        QTRY_VERIFY(QFile::exists(marker));
        QCOMPARE(a.count(), 0);

        // Pointing PATH at an empty folder must take effect at once, which shows that the earlier
        // find is not remembered.
        qputenv("PATH", nothing.path().toLocal8Bit());
        QVERIFY(!about.GetKeyValue(Registry::LocalMachine, SysInfoKey, "PATH", v));
        QTest::mouseClick(named<QPushButton>(&about, "cmdSysInfo"), Qt::LeftButton);
        // Restored ahead of the last checks, because a failed check returns from the function.
        qputenv("PATH", oldPath);
        QCOMPARE(a.count(), 1);
        QVERIFY(isUnavailableNotice(a.last()));
    }
#endif

    void shownModallyFromBothMenus_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("help menu") << "mnu_help_about";
        QTest::newRow("popup") << "mnu_pop_about";
    }
    void shownModallyFromBothMenus()
    {
        QFETCH(QString, action);
        TestFolder t;
        MDIfrm main;
        main.show();
        bool seen = false;
        // The trigger below blocks while the box is open, so the box has to be inspected and
        // closed from a timer that fires inside its event loop.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            // Until the box is up the cast gives null and the timer simply tries again 5 ms later.
            if (auto *about = qobject_cast<frmAbout *>(QApplication::activeModalWidget())) {
                seen = about->windowTitle() == QStringLiteral("关于 Vandrel") && about->isModal();
                named<QPushButton>(about, "cmdOK")->click();
            }
        });
        poll.start(5);
        named<QAction>(&main, action)->trigger();  // returns once the box is closed
        // If the action opened no box, trigger() returns with seen still false.
        QVERIFY(seen);
    }
};

QTEST_MAIN(tst_about)
#include "tst_about.moc"
