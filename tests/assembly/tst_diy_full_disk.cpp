// Saving the quotation where the file cannot take it all: the old diy.txt stays
// as it was, no half-written file is left beside it, and the operator is told.
#include "assembly/QuotationFile.h"
#include "assembly/frmdiy.h"
#include "store/Mod.h"
#include "support/Drive.h"
#include "support/MessageBoxAnswerer.h"
#include "support/SmallDisk.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

namespace {

const QByteArray OldFile = "\"old quotation\"";  // 15 bytes
// 17 lines of "label  model  price" with CR LF: 芯片 with 酷睿 at 850, the rest empty at 0
const int FileBytes = 250;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// While it lives, no file of this process grows past `bytes`: writes beyond fail with
// EFBIG, as on a disk that is full. The first part of a write still goes in.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lower = m_old;
        lower.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
};

} // namespace

class tst_diy_full_disk : public QObject
{
    Q_OBJECT
private slots:
    void oldFileStaysWhenTheWriteFallsShort_data()
    {
        QTest::addColumn<int>("limit");
        // nothing of the new file fits / the buffered write goes in, then its flush stops short
        QTest::newRow("no room at all") << 0;
        QTest::newRow("room for a part") << 20;
    }
    void oldFileStaysWhenTheWriteFallsShort()
    {
        QFETCH(int, limit);
        TestFolder t(QStringLiteral("insert into all1 values ('chip','酷睿',850,999,10);"));
        QVERIFY2(t.ok(), qPrintable(t.error()));
        frmdiy diy;
        diy.Load();
        diy.show();
        pick(named<QComboBox>(&diy, "Combo", 0), 1);
        const QString file = QuotationFile::path();
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(OldFile);
        }
        MessageBoxAnswerer a;
        {
            FileSizeLimit full{rlim_t(limit)};
            QVERIFY(full.set());
            QTest::mouseClick(named<QPushButton>(&diy, "DiyCommand", 2), Qt::LeftButton);
        }
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().title, QStringLiteral("Vandrel"));
        QCOMPARE(a.last().icon, QMessageBox::Warning);
        const QString expected = QStringLiteral("报价单没有保存到 %1：只写进了 %2 字节，应有 %3 字节。原来的文件没有改动。")
                                     .arg(QDir::toNativeSeparators(file))
                                     .arg(limit)
                                     .arg(FileBytes);
        QCOMPARE(a.lastText(), expected);
        QCOMPARE(readFile(file), OldFile);
        QCOMPARE(QDir(Mod::programFolder()).entryList(QDir::Files), QStringList{QStringLiteral("diy.txt")});

        // with room again the same save goes through
        QTest::mouseClick(named<QPushButton>(&diy, "DiyCommand", 2), Qt::LeftButton);
        QCOMPARE(a.count(), 1);
        QVERIFY(readFile(file).startsWith("\"\xd0\xbe\xc6\xac:  \xbf\xe1\xee\xa3  850\"\r\n"));
    }

    // The same on a file system that is really full.
    void oldFileStaysOnAFullDisk()
    {
        TestFolder t(QStringLiteral("insert into all1 values ('chip','酷睿',850,999,10);"));
        QVERIFY2(t.ok(), qPrintable(t.error()));
        Mod::closeDatabase();
        {
            QFile old(QuotationFile::path());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(OldFile);
        }
        SmallDisk disk(256 * 1024, t.path());
        if (!disk.ok())
            QSKIP(qPrintable(disk.whyNot()));
        QVERIFY(Mod::OpenDatabase());
        frmdiy diy;
        diy.Load();
        diy.show();
        pick(named<QComboBox>(&diy, "Combo", 0), 1);
        QVERIFY(disk.fill());
        QCOMPARE(disk.freeBytes(), 0);
        MessageBoxAnswerer a;
        QTest::mouseClick(named<QPushButton>(&diy, "DiyCommand", 2), Qt::LeftButton);
        QCOMPARE(a.count(), 1);
        QCOMPARE(a.last().icon, QMessageBox::Warning);
        QCOMPARE(a.lastText(), QStringLiteral("报价单没有保存到 %1：磁盘已满。原来的文件没有改动。")
                                   .arg(QDir::toNativeSeparators(QuotationFile::path())));
        QCOMPARE(readFile(QuotationFile::path()), OldFile);
        QStringList files = QDir(Mod::programFolder()).entryList(QDir::Files);
        QCOMPARE(files, QStringList{QStringLiteral("diy.txt")});

        disk.release();
        QTest::mouseClick(named<QPushButton>(&diy, "DiyCommand", 2), Qt::LeftButton);
        QCOMPARE(a.count(), 1);
        QCOMPARE(readFile(QuotationFile::path()).size(), FileBytes);
        Mod::closeDatabase();
    }
};

QTEST_MAIN(tst_diy_full_disk)
#include "tst_diy_full_disk.moc"
