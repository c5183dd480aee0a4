// vandrel-data, run as the shop runs it (a process of its own on the program folder),
// on the file and, with VANDREL_TEST_PG, on the server: refused files change nothing,
// what spreadsheets write reads in, --replace, the round trip, an empty shop, a kill
// in the middle, a counter working while the import goes in, two imports at once, the
// same memory for a large file as for a small one, a full temporary folder, a read-only file.
#include "store/Categories.h"
#include "store/Mod.h"
#include "store/Operations.h"
#include "store/server/Server.h"
#include "support/CounterProcess.h"
#include "support/LineProxy.h"
#include "support/ShopUser.h"
#include "support/SmallDisk.h"
#include "support/TestFolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringEncoder>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <iterator>
#include <memory>

namespace {

const QString Header = QStringLiteral("种类,型号,实价,报价,数量\n");
const QString Nothing = QStringLiteral("共有 %1 处问题，什么也没有导入。请改好文件再运行一次。");
// Two hardware rows, each in a category of its own, and one title. The expected counts below add 2
// for these rows, and several tests check that 甲 still has its stock of 5.
const char *const Stock = "insert into all1 (zl,xh,sj,bj,sl) values ('chip','甲',100,120,5),('mem','乙',30,40,7);"
                          "insert into software (mc,sj,bj,sl) values ('WPS',10,20,3);";

struct Run {
    // -1 marks a process that crashed or was killed, so that comparing with 0 or 1 fails.
    int code = -1;
    QString out, err;
};

// Takes the subcommand from args[0] and puts --folder behind it: {import, x.csv} runs as import
// --folder F x.csv. Standard output and error are kept apart, since the tests check which of them
// carries a text.
Run tool(const QString &folder, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(VANDREL_DATA));
    p.setArguments(QStringList{args.value(0), QStringLiteral("--folder"), folder} + args.mid(1));
    p.start();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Creates or overwrites a file, so it also serves to put another data.dsn in place. A short write
// ends the test program, since a cut file would make a test judge the wrong input.
QString write(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// What the database holds, to the byte. On the file it is read with conn closed (the last
// connection to close makes the file a plain one again, with every change in it), and without
// the header's two change counters, which every opening and closing moves on.
QByteArray stored(const TestFolder &t)
{
    if (TestFolder::onServer())
        return t.digest();
    Mod::closeDatabase();
    QFile f(t.dbPath());
    QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    // A SQLite file starts with a header of 100 bytes; the two counters lie at offsets 24 and 92,
    // four bytes each, and are set to zero before hashing. Anything shorter has no complete header
    // and is hashed as it is.
    if (bytes.size() >= 100) {
        bytes.replace(24, 4, QByteArray(4, '\0'));
        bytes.replace(92, 4, QByteArray(4, '\0'));
    }
    // conn opens again because the callers go on with queries and stock changes through it.
    if (!Mod::OpenDatabase())
        return {};
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The tool refuses: exit code 1, stderr beginning with `words`, every byte of the database as it was.
void expectRefusal(const TestFolder &t, const QStringList &args, const QString &words)
{
    const QByteArray before = stored(t);
    const Run r = tool(t.path(), args);
    // A failed check here leaves just this helper: Qt Test marks the case as failed, but the
    // calling test runs on.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(words), qPrintable(r.err));
    QCOMPARE(stored(t), before);
}

QList<QVariantList> hardware(const TestFolder &t)
{
    // Row order shows where an import put things: replaced rows keep their place, new ones follow.
    return t.rows(QStringLiteral("select zl,xh,sj,bj,sl from all1 order by rowid"));
}

QString text(const QList<QVariantList> &rows)
{
    QStringList out;
    for (const QVariantList &r : rows) {
        QStringList f;
        // NULL is written out so that it differs from an empty string; a row reads like
        // chip|甲|100|120|5.
        for (const QVariant &v : r)
            f << (v.isNull() ? QStringLiteral("NULL") : v.toString());
        out << f.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('\n'));
}

// The second counter: the program's own opening, reading the processor list and booking
// stock-ins of 甲 until the file "stop" appears; it says each list length it saw and
// how many stock-ins went through.
int runCounter(const QString &folder, const QString &)
{
    // Runs in a second process, started from this same executable by counterWorksBesideTheImport,
    // and talks to the test through its standard output.
    Mod::setProgramFolder(folder);
    const Outcome o = Mod::OpenDatabase();
    if (!o) {
        std::printf("failed %s\n", qPrintable(o.message));
        return 1;
    }
    QSet<int> seen;
    int raised = 0;
    std::printf("ready\n");
    // Standard output is a pipe here and would be buffered; without the flush the test would wait
    // for ready until its time runs out.
    std::fflush(stdout);
    while (!QFile::exists(QDir(folder).filePath(QStringLiteral("stop")))) {
        QStringList models;
        Outcome r = Mod::readColumn(categoryQueryText(0), 1, &models);
        if (r)
            seen.insert(int(models.size()));
        // The stock-in is tried only after a good read, and either failure ends in the branch
        // below; exit code 1 then fails the test.
        if (r)
            r = Operations::raiseHardwareStock(QStringLiteral("甲"), 1, QStringLiteral("1"));
        if (!r) {
            std::printf("failed %s\n", qPrintable(r.message));
            return 1;
        }
        // Counts stock-ins that succeeded, so the final stock of 甲 must be 5 plus this number.
        ++raised;
        QCoreApplication::processEvents();  // the end of one action
    }
    for (int n : seen)
        std::printf("seen %d\n", n);
    std::printf("raised %d\n", raised);
    return 0;
}

// n processor models "型号 0" … in one file, each with the stock given
QByteArray manyModels(int n, int stock = 12)
{
    QByteArray out = Header.toUtf8();
    // A row takes at most 34 bytes with six-digit numbers and a two-digit stock (6 for the
    // category, 1 for the comma, 7 for the name's text, 6 digits, 14 for the tail), so 40 spares
    // the array from growing.
    out.reserve(n * 40);
    const QByteArray tail = ",850.5,999," + QByteArray::number(stock) + "\n";
    for (int i = 0; i < n; ++i)
        out += "芯片,型号 " + QByteArray::number(i) + tail;
    return out;
}

} // namespace

class tst_vandrel_data : public QObject
{
    Q_OBJECT

    QTemporaryDir m_passwords;  // a proxy's own port needs the password file's lines for any port

private slots:
    // Qt Test runs a slot once for each row that the slot of the same name with _data adds.
    void refusedFilesChangeNothing_data();
    void refusedFilesChangeNothing();
    void spreadsheetFilesReadIn_data();
    void spreadsheetFilesReadIn();
    void replaceTakesTheFilesPricesAndStock();
    void sameNameInTwoCategoriesIsSaid();
    void dryRunTellsAndWritesNothing();
    void exportReadsBackUnchanged();
    void emptyShopHoldsOnlyTheCategories();
    void refusedWriteLeavesEverythingAsItWas();
    void progressShowsOnATerminal();
    void killedImportLeavesBeforeOrAfter();
    void commitCutOffIsSettled_data();
    void commitCutOffIsSettled();
    void counterWorksBesideTheImport();
    void twoImportsAtOnceAddEachModelOnce_data();
    void twoImportsAtOnceAddEachModelOnce();
    void memoryStaysTheSameWhateverTheFilesSize();
    void aFullTemporaryFolderWritesNothing();
    void aReadOnlyDatabaseIsRefused();
};

void tst_vandrel_data::refusedFilesChangeNothing_data()
{
    // Each file must give rise to one problem, because the test expects the count 1 in the closing
    // line.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal");  // the first line said, after the file's name

    const QString h = Header;
    QTest::newRow("unknown category") << (h + "芯片,A,1,2,3\n硬碟,B,1,2,3\n").toUtf8()
                                      << QStringLiteral("第 3 行，「种类」：不认识「硬碟」，种类是这 17 个之一：芯片（chip）、主板（mainboard）");
    QTest::newRow("price not a number") << (h + "chip,A,12a,2,3\n").toUtf8() << QStringLiteral("第 2 行，「实价」：「12a」不是数字");
    QTest::newRow("price with a currency") << (h + "chip,A,1,¥2,3\n").toUtf8() << QStringLiteral("第 2 行，「报价」：「¥2」不是数字");
    QTest::newRow("stock past 64 bits") << (h + "chip,A,1,2,9223372036854775808\n").toUtf8()
                                        << QStringLiteral("第 2 行，「数量」：「9223372036854775808」超出了 64 位整数的范围"
                                                          "（-9223372036854775808 到 9223372036854775807）");
    QTest::newRow("stock with two signs") << (h + "chip,A,1,2,+-5\n").toUtf8() << QStringLiteral("第 2 行，「数量」：「+-5」不是整数");
    QTest::newRow("UTF-16 (Excel's Unicode text)") << QByteArray("\xFF\xFE") + QByteArray("c\0h\0")
                                                   << QStringLiteral("是 UTF-16 文字：请在表格程序里另存为“CSV（逗号分隔）”，编码选 UTF-8 或 GBK。");
    QTest::newRow("stock not whole") << (h + "chip,A,1,2,1.5\n").toUtf8() << QStringLiteral("第 2 行，「数量」：「1.5」不是整数");
    QTest::newRow("empty field") << (h + "chip,A,1,,3\n").toUtf8() << QStringLiteral("第 2 行，「报价」：缺少这一项");
    QTest::newRow("short line") << (h + "chip,A,1,2\n").toUtf8() << QStringLiteral("第 2 行，「数量」：缺少这一项");
    // The bare comma splits the name: chip, Intel, i5, 1, 2 and 3 make six items against five
    // headings.
    QTest::newRow("comma in a name without quotes") << (h + "chip,Intel, i5,1,2,3\n").toUtf8()
                                                    << QStringLiteral("第 2 行，这一行有 6 项，标题行只有 5 项（名称里的逗号或分号要放在引号里）");
    // 256 characters are one past the limit; the count goes by characters, as this name takes 768
    // bytes in UTF-8.
    QTest::newRow("over-long name") << (h + "chip," + QString(256, QChar(0x578B)) + ",1,2,3\n").toUtf8()
                                    << QStringLiteral("第 2 行，「型号」：太长，有 256 个字，最多 255 个");
    QTest::newRow("twice in one category") << (h + "chip,A,1,2,3\nmem,A,1,2,3\n芯片,A,4,5,6\n").toUtf8()
                                           << QStringLiteral("第 4 行，「型号」：「A」在第 2 行已经出现过，同一个种类里一个名称只能有一行");
    QTest::newRow("already in the database") << (h + "mem,甲,1,2,3\nmem,乙,1,2,3\n").toUtf8()
                                             << QStringLiteral("第 3 行，「型号」：数据库里已经有「乙」；要用文件里的价格和数量替换它，请加上 --replace");
    QTest::newRow("a line number past the sep= line") << (QStringLiteral("sep=,\n") + h + "chip,A,1,2,x\n").toUtf8()
                                                      << QStringLiteral("第 3 行，「数量」：「x」不是整数");
    QTest::newRow("quote never closed") << (h + "chip,\"A,1,2,3\nmem,B,1,2,3\n").toUtf8() << QStringLiteral("第 2 行：引号没有结束");
    QTest::newRow("a column missing") << QByteArray("种类,型号,实价,数量\nchip,A,1,3\n")
                                      << QStringLiteral("第 1 行：硬件型号的文件缺少这几列：报价");
    // The row in first place is read as the heading, which it does not match for any of the three
    // kinds of file.
    QTest::newRow("no header") << QByteArray("chip,A,1,2,3\n")
                               << QStringLiteral("第 1 行：第一行要写各列的标题：硬件是“种类,型号,实价,报价,数量”，"
                                                 "软件是“名称,实价,报价,数量”，客户是“客户姓名,电话,手机,E-mail,地址,工作单位”");
    QTest::newRow("customer without a name") << QByteArray("客户姓名,电话,手机,E-mail,地址,工作单位\n,1,2,3,4,5\n")
                                             << QStringLiteral("第 2 行，「客户姓名」：缺少这一项");
    // The name has the form of QString::arg's own markers; the message must show it unchanged,
    // which it would not if further arguments were filled in after the name.
    QTest::newRow("a name that looks like a placeholder") << (h + "chip,%1 %3,1,2,3\nchip,%1 %3,1,2,3\n").toUtf8()
                                                         << QStringLiteral("第 3 行，「型号」：「%1 %3」在第 2 行已经出现过，同一个种类里一个名称只能有一行");
    QTest::newRow("software title twice") << QByteArray("名称,实价,报价,数量\nOffice,1,2,3\nOffice,1,2,3\n")
                                          << QStringLiteral("第 3 行，「名称」：「Office」在第 2 行已经出现过，一个名称只能有一行");
}

void tst_vandrel_data::refusedFilesChangeNothing()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    const QString path = write(t.path(), QStringLiteral("bad.csv"), file);
    const QByteArray before = stored(t);
    // the refusal first, with its lines and its own words; the same when the good
    // lines come first (they are not written either)
    for (const QStringList &args : {QStringList{"import", path}, QStringList{"import", "--dry-run", path}}) {
        // The dry run must refuse in the same words and with the same exit code as the real
        // import.
        const Run r = tool(t.path(), args);
        QCOMPARE(r.code, 1);
        const QStringList lines = r.err.trimmed().split(QLatin1Char('\n'));
        QVERIFY2(lines.first().startsWith(QDir::toNativeSeparators(path) + QLatin1Char(' ') + refusal), qPrintable(r.err));
        QCOMPARE(lines.last(), Nothing.arg(1));
        QCOMPARE(stored(t), before);
    }
    QCOMPARE(t.value(QStringLiteral("select count(*) from all1")).toInt(), 2);
}

void tst_vandrel_data::spreadsheetFilesReadIn_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("rows");

    // What the same two rows must become, whatever the file's form: the labels 芯片 and 网卡 turn into
    // the codes chip and MODEM, and a doubled quote into one.
    const QString rows = QStringLiteral("chip|英特尔 \"i5\", 12代|850.5|999|12\nMODEM|网卡 1|10|20|-3");
    const QString body = QStringLiteral("芯片,\"英特尔 \"\"i5\"\", 12代\",850.5,999,12\n网卡,网卡 1,10,20,-3\n");
    // GB18030 contains GBK, so for these characters it gives the bytes a GBK file has.
    QStringEncoder gbk("GB18030");
    QTest::newRow("UTF-8, comma, LF") << (Header + body).toUtf8() << rows;
    QTest::newRow("UTF-8 with BOM, CRLF (Excel)") << "\xEF\xBB\xBF" + (Header + body).toUtf8().replace("\n", "\r\n") << rows;
    QTest::newRow("GBK (Excel in a Chinese Windows)") << QByteArray(gbk(Header + body)).replace("\n", "\r\n") << rows;
    // With semicolons between the fields, the bare comma in 850,5 is a decimal point, and the
    // quoted comma in the name stays text.
    QTest::newRow("semicolons with a decimal comma")
        << QStringLiteral("种类;型号;实价;报价;数量\n芯片;\"英特尔 \"\"i5\"\", 12代\";850,5;999;12\nMODEM;网卡 1;10;20;-3\n").toUtf8()
        << rows;
    // Several allowances at once: 芯片 with a colon, modem in lower case, 850.50 for 850.5, 12.00 as
    // the whole number 12, and a row of bare tabs that is passed over.
    QTest::newRow("tabs, codes for headings, blank row")
        << QStringLiteral("zl\txh\tsj\tbj\tsl\n芯片:\t\"英特尔 \"\"i5\"\", 12代\"\t850.50\t999\t12.00\n\t\t\t\t\nmodem\t网卡 1\t10\t20\t-3\n").toUtf8()
        << rows;
    QTest::newRow("Excel's sep= line")
        << QStringLiteral("sep=;\r\n种类;型号;实价;报价;数量\r\n芯片;\"英特尔 \"\"i5\"\", 12代\";850.5;999;12\r\n网卡;网卡 1;10;20;-3\r\n").toUtf8()
        << rows;
    // Columns are found by their headings, and 备注, which is none of the tool's, is left out.
    QTest::newRow("columns in another order, a column of its own")
        << QStringLiteral("型号,备注,数量,种类,报价,实价\n\"英特尔 \"\"i5\"\", 12代\",x,12,芯片,999,850.5\n网卡 1,,-3,网卡,20,10\n").toUtf8()
        << rows;
    // A line break inside quotes belongs to the name as it stands, LF or CRLF, while one outside
    // ends the row.
    QTest::newRow("a line break inside quotes")
        << (Header + "芯片,\"两行\n型号\",1,2,3\r\n显卡,\"A\r\nB\",4,5,6\r\n").toUtf8() << QStringLiteral("chip|两行\n型号|1|2|3\ngraph|A\r\nB|4|5|6");
}

void tst_vandrel_data::spreadsheetFilesReadIn()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, rows);
    TestFolder t;
    QVERIFY2(t.ok(), qPrintable(t.error()));
    const Run r = tool(t.path(), {"import", write(t.path(), QStringLiteral("in.csv"), file)});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(text(hardware(t)), rows);
}

void tst_vandrel_data::replaceTakesTheFilesPricesAndStock()
{
    // 甲 in two categories: the file's row replaces the one of its own category
    TestFolder t(QString::fromUtf8(Stock) + QStringLiteral("insert into all1 (zl,xh,sj,bj,sl) values ('disk','甲',1,1,1);"));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    const QString path = write(t.path(), QStringLiteral("new.csv"), (Header + "内存,丙,5,6,7\n芯片,甲,110,130,50\n显卡,丁,8,9,10\n").toUtf8());
    const QByteArray before = stored(t);
    // Without --replace the file is refused as a whole for 甲 under chip; 丙 and 丁 are not written
    // either.
    QCOMPARE(tool(t.path(), {"import", path}).code, 1);
    QCOMPARE(stored(t), before);

    const Run r = tool(t.path(), {"import", "--replace", path});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // 丙 and 丁 are the 2 new rows; 甲 under chip is the 1 replaced, while 甲 under disk stays at
    // 1|1|1.
    QCOMPARE(r.out.trimmed(), QStringLiteral("导入完成：硬件型号新增 2 行、更新 1 个。"));
    // prices and stock replaced in place, the new ones after in the file's order
    QCOMPARE(text(hardware(t)), QStringLiteral("chip|甲|110|130|50\nmem|乙|30|40|7\ndisk|甲|1|1|1\nmem|丙|5|6|7\ngraph|丁|8|9|10"));

    // a stock-in after the import adds to the imported figure
    QVERIFY(Operations::raiseHardwareStock(QStringLiteral("丁"), 5, QStringLiteral("5")));
    QCOMPARE(t.value(QStringLiteral("select sl from all1 where xh='丁'")).toLongLong(), 15);

    // software the same way
    const QString soft = write(t.path(), QStringLiteral("soft.csv"), QByteArray("名称,实价,报价,数量\nWPS,11,22,33\nOffice,1,2,3\n"));
    const Run s = tool(t.path(), {"import", "--replace", soft});
    QVERIFY2(s.code == 0, qPrintable(s.err));
    QCOMPARE(s.out.trimmed(), QStringLiteral("导入完成：软件新增 1 行、更新 1 个。"));
    QCOMPARE(text(t.rows(QStringLiteral("select * from software order by rowid"))), QStringLiteral("WPS|11|22|33\nOffice|1|2|3"));
    // The refused first run leaves no identifier, so the hardware and the software import make 2.
    if (TestFolder::onServer())  // each import's identifier, in the table the counters' changes use
        QCOMPARE(t.value(QStringLiteral("select count(*) from vandrel_applied where id like 'import-%'")).toInt(), 2);
}

void tst_vandrel_data::sameNameInTwoCategoriesIsSaid()
{
    // allowed, as the demo's keyboard-and-mouse set, but the stock changes by name touch both
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    const QString path = write(t.path(), QStringLiteral("hw.csv"), (Header + "显卡,乙,1,2,3\n键盘,套装,1,2,3\n鼠标,套装,1,2,3\n").toUtf8());
    const Run r = tool(t.path(), {"import", path});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QString f = QDir::toNativeSeparators(path);
    QCOMPARE(r.out, QStringLiteral("%1 第 2 行：数据库里别的种类已经有「乙」；这一行作为新的一行导入，进货、售出和价格设定按名称一起改这几行。\n"
                                   "%1 第 4 行：「套装」在第 3 行也有，种类不同；两行都导入，进货、售出和价格设定按名称一起改这两行。\n"
                                   "导入完成：硬件型号新增 3 行。\n")
                        .arg(f));
    QCOMPARE(t.value(QStringLiteral("select count(*) from all1")).toInt(), 5);
}

void tst_vandrel_data::dryRunTellsAndWritesNothing()
{
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    const QString hw = write(t.path(), QStringLiteral("hw.csv"), (Header + "内存,丙,5,6,7\n芯片,甲,110,130,50\n").toUtf8());
    const QString cu = write(t.path(), QStringLiteral("cu.csv"), QByteArray("客户姓名,电话,手机,E-mail,地址,工作单位\n张三,1,2,a@b,\"北京\n朝阳\",厂\n"));
    const QByteArray before = stored(t);
    // Two files of different kinds go in one call; --replace lets the row for 甲 count as an update
    // rather than a refusal.
    const Run r = tool(t.path(), {"import", "--dry-run", "--replace", hw, cu});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QString h = QDir::toNativeSeparators(hw), c = QDir::toNativeSeparators(cu);
    // The address's line break is shown as ↵, which keeps a row to one line of the report.
    QCOMPARE(r.out, QStringLiteral("试运行：检查了 2 个文件，每一行都可以导入。会有这些改动：\n"
                                   "硬件型号（all1）：新增 1 行，更新 1 个\n"
                                   "  新增 %1 第 2 行：内存 | 丙 | 5 | 6 | 7\n"
                                   "  更新 %1 第 3 行：芯片 | 甲 | 110 | 130 | 50\n"
                                   "软件（software）：新增 0 行，更新 0 个\n"
                                   "客户（client）：新增 1 行\n"
                                   "  新增 %2 第 2 行：张三 | 1 | 2 | a@b | 北京↵朝阳 | 厂\n"
                                   "这是试运行，没有写入任何数据。\n")
                        .arg(h, c));
    QCOMPARE(stored(t), before);
}

void tst_vandrel_data::exportReadsBackUnchanged()
{
    // Outlives the first fixture, whose folder goes at the end of the block, so that the second
    // shop can read the files.
    const QTemporaryDir out;
    const QString first = QDir(out.path()).filePath(QStringLiteral("first"));
    const QString second = QDir(out.path()).filePath(QStringLiteral("second"));
    {
        // the demo shop, and rows a spreadsheet finds awkward
        TestFolder t(TestFolder::demoSql()
                     + QStringLiteral("insert into all1 (zl,xh,sj,bj,sl) values ('box','带,逗号 \"引号\"',0.1,1e15,-4),"
                                      "('box',' 前后空格 ',1234567.125,0.30000000000000004,0);"
                                      "insert into client (xm,dh,shj,email,dz,gzdw) values ('O''Brien',NULL,'',';','两行\n地址','\t');"));
        // The extra rows test what is easily lost on the way: a comma and quotes, spaces at both
        // ends, 0.30000000000000004, a negative stock, a NULL, a tab alone and a line break.
        QVERIFY2(t.ok(), qPrintable(t.error()));
        // the customers' file no more readable than the database (a server's: its owner's)
        if (!TestFolder::onServer())
            QVERIFY(QFile::setPermissions(t.dbPath(), QFile::ReadOwner | QFile::WriteOwner));
        const Run r = tool(t.path(), {"export", first});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("硬件型号：")));
        for (const char *name : {"hardware.csv", "software.csv", "customers.csv"}) {
            const auto modes = QFile::permissions(QDir(first).filePath(QString::fromLatin1(name)));
            QVERIFY(modes & QFile::ReadOwner);
            QCOMPARE(modes & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), QFileDevice::Permissions());
        }
        QVERIFY(QDir(first).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    }
    TestFolder t(QString(), false);  // an empty folder; on the server an empty database
    // new refuses a database that exists, so the file the fixture made has to go, and conn must be
    // closed before it.
    Mod::closeDatabase();
    QFile::remove(t.dbPath());
    QVERIFY2(tool(t.path(), {"new"}).code == 0, "new");
    QStringList files;
    for (const char *name : {"hardware.csv", "software.csv", "customers.csv"})
        files << QDir(first).filePath(QString::fromLatin1(name));
    const Run in = tool(t.path(), QStringList{"import"} + files);
    QVERIFY2(in.code == 0, qPrintable(in.err));
    const Run again = tool(t.path(), {"export", second});
    QVERIFY2(again.code == 0, qPrintable(again.err));
    // The two exports are compared byte for byte, so number formatting, quoting and row order all
    // have to survive the import.
    for (const char *name : {"hardware.csv", "software.csv", "customers.csv"}) {
        QFile a(QDir(first).filePath(QString::fromLatin1(name))), b(QDir(second).filePath(QString::fromLatin1(name)));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray bytes = a.readAll();
        // More than two line breaks means the file holds rows; two exports without any would agree
        // as well.
        QVERIFY2(bytes.count('\n') > 2, name);
        QCOMPARE(b.readAll(), bytes);
    }
}

void tst_vandrel_data::emptyShopHoldsOnlyTheCategories()
{
    QStringList demoKinds;
    {
        TestFolder demo(TestFolder::demoSql());
        QVERIFY2(demo.ok(), qPrintable(demo.error()));
        for (const QVariantList &r : demo.rows(QStringLiteral("select mc from zhonglei order by rowid")))
            demoKinds << r.value(0).toString();
    }
    TestFolder t(QString(), false);
    Mod::closeDatabase();
    QFile::remove(t.dbPath());
    const Run r = tool(t.path(), {"new"});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(Mod::OpenDatabase(), "the program opens the empty shop");
    QStringList kinds;
    for (const QVariantList &row : t.rows(QStringLiteral("select mc from zhonglei order by rowid")))
        kinds << row.value(0).toString();
    QCOMPARE(kinds, demoKinds);  // the 17 labels in the demo's order
    for (const char *table : {"all1", "software", "client", "selldata"})
        QCOMPARE(t.value(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).toInt(), 0);
    // a second time: the shop's data is never overwritten
    expectRefusal(t, {"new"},
                  TestFolder::onServer() ? QStringLiteral("%1 里已经有表 all1、software、zhonglei、client、selldata、vandrel_applied："
                                                          "空的店只能建在一个空的数据库里，什么也没有改动。")
                                               .arg(Server::place())
                                         : QStringLiteral("没有建立数据库：已经存在，不会覆盖：%1").arg(t.dbPath()));
}

void tst_vandrel_data::refusedWriteLeavesEverythingAsItWas()
{
    // the database refuses the third new row (on the server as a full disk): the two before it go too
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    // The trigger fails for C alone, after A and B have gone in. The SQLSTATE matters on the
    // server, where the message then speaks of a full disk; on the file the trigger's own text is
    // passed on.
    QVERIFY(t.refuse(QStringLiteral("insert"), QStringLiteral("all1"), QStringLiteral("磁盘已满"), QStringLiteral("new.xh='C'"),
                     QStringLiteral("53100")));
    const QString hw = write(t.path(), QStringLiteral("hw.csv"), (Header + "chip,A,1,2,3\nchip,B,1,2,3\nchip,C,1,2,3\n").toUtf8());
    const QString sw = write(t.path(), QStringLiteral("sw.csv"), QByteArray("名称,实价,报价,数量\nOffice,1,2,3\n"));
    // sw comes first and has no fault of its own: its row must vanish too, as both files go in
    // together or not at all.
    expectRefusal(t, {"import", sw, hw},
                  TestFolder::onServer() ? QStringLiteral("什么也没有导入：数据库服务器的磁盘已满，这次修改不能保存：%1").arg(Server::place())
                                         : QStringLiteral("什么也没有导入：数据库错误：磁盘已满"));
}

void tst_vandrel_data::progressShowsOnATerminal()
{
    TestFolder t;
    QVERIFY2(t.ok(), qPrintable(t.error()));
    const QString path = write(t.path(), QStringLiteral("many.csv"), manyModels(300000));
    // script(1) gives the tool a terminal; without one (as in every other case here) it is silent
    QProcess p;
    // -q drops script's own messages, -e passes on the tool's exit code, which is checked below,
    // -c gives the command, and the typescript goes to /dev/null.
    p.start(QStringLiteral("script"), {"-qec", QStringLiteral("'%1' import --folder '%2' '%3'").arg(QStringLiteral(VANDREL_DATA), t.path(), path),
                                       "/dev/null"});
    QVERIFY(p.waitForFinished(120000));
    const QString said = QString::fromUtf8(p.readAllStandardOutput());
    QCOMPARE(p.exitCode(), 0);
    // The carriage return and ESC [K go back to the line's start and clear it, so each report
    // overwrites the one before.
    QVERIFY2(said.contains(QStringLiteral("\r\033[K写入 %1：").arg(path)) && said.contains(QStringLiteral(" / 300000 行")), qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("导入完成：硬件型号新增 300000 行。")));
}

void tst_vandrel_data::killedImportLeavesBeforeOrAfter()
{
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    // on a server each round replaces the same rows again and again: fewer keep the test short
    const int Models = TestFolder::onServer() ? 60000 : 200000;
    // round r gives every model the stock r: the first adds them, the others replace
    auto import = [&](int round) {
        // Rewrites the same file with the round's number as stock, so a figure in the database
        // tells which import wrote it.
        const QString path = write(t.path(), QStringLiteral("many.csv"), manyModels(Models, round));
        // QProcess cannot be copied or moved, so the running process goes to the caller by
        // pointer; destroying it would kill a process still running.
        auto p = std::make_unique<QProcess>();
        p->setProgram(QStringLiteral(VANDREL_DATA));
        p->setArguments({"import", "--folder", t.path(), "--replace", path});
        p->start();
        return p;
    };
    auto first = import(0);
    QVERIFY(first->waitForFinished(120000) && first->exitCode() == 0);
    QElapsedTimer clock;
    clock.start();
    // This second run is the one timed: it replaces rows, as the rounds below do, while the first
    // one added them.
    auto second = import(0);
    QVERIFY(second->waitForFinished(120000) && second->exitCode() == 0);
    const qint64 takes = clock.elapsed();
    // stock is the figure of the last import that took effect; import(0) left it at 0.
    int stock = 0, cut = 0, after = 0;
    // the kill at points spread over a whole import's time, the last ones near its commit
    const double at[] = {0.1, 0.25, 0.4, 0.55, 0.7, 0.8, 0.88, 0.94, 0.97, 0.99, 1.0, 1.02};
    const int rounds = int(std::size(at));
    for (int round = 1; round <= rounds; ++round) {
        auto p = import(round);
        QVERIFY(p->waitForStarted());
        // If an import takes 4000 ms, the round with 0.25 is cut off after 1000 ms; at 1.0 and
        // above it may have ended already, and then nothing is killed.
        QThread::msleep(qint64(takes * at[round - 1]));
        if (p->state() == QProcess::Running) {
            ::kill(pid_t(p->processId()), SIGKILL);
            ++cut;
        }
        p->waitForFinished();
        // the next reader plays a journal left behind back: every model at the stock of
        // the last whole import, or all at this one's
        QCOMPARE(t.value(QStringLiteral("select count(*) from all1")).toInt(), Models + 2);
        const auto figures = t.rows(QStringLiteral("select min(sl), max(sl) from all1 where xh like '型号 %'")).value(0);
        // Equal minimum and maximum prove that the models share one stock, so no import went in by
        // halves.
        QCOMPARE(figures.value(0).toInt(), figures.value(1).toInt());
        const int now = figures.value(0).toInt();
        // In round 3 with stock 2 the figure may be 2, when the import was undone, or 3, when its
        // commit went through before the kill.
        QVERIFY2(now == stock || now == round, qPrintable(QStringLiteral("%1 after rounds %2 and %3").arg(now).arg(stock).arg(round)));
        after += now == round;
        stock = now;
        if (!TestFolder::onServer())
            QCOMPARE(t.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(t.value(QStringLiteral("select sl from all1 where xh='甲'")).toInt(), 5);
    }
    QVERIFY2(cut > 0, "no import was cut off");
    qInfo("an import takes %lld ms; %d of %d cut off, %d in the database after", takes, cut, rounds, after);
}

void tst_vandrel_data::commitCutOffIsSettled_data()
{
    QTest::addColumn<bool>("reached");
    QTest::newRow("the commit reached the server") << true;
    QTest::newRow("the commit never got there") << false;
}

void tst_vandrel_data::commitCutOffIsSettled()
{
    QFETCH(bool, reached);
    if (!TestFolder::onServer())
        QSKIP("a server's line (VANDREL_TEST_PG)");
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    // the tool's line to the server runs through a proxy that breaks it at the commit
    const Server::Dsn dsn = Server::readDsn(Server::dsnPath());
    LineProxy line(dsn.host, dsn.port.toInt());
    QVERIFY(line.ok());
    // m_passwords lasts for the whole test object, so the file made for the first data row serves
    // the second.
    if (!QFile::exists(m_passwords.filePath(QStringLiteral("pgpass"))))
        QVERIFY(LineProxy::passwordsForAnyPort(m_passwords.filePath(QStringLiteral("pgpass"))));
    // The tool reads the new data.dsn and goes through the proxy, while t opened its connection
    // earlier and still reaches the server directly.
    write(t.path(), QStringLiteral("data/data.dsn"),
          QStringLiteral("[ODBC]\nDRIVER=PostgreSQL\nSERVER=127.0.0.1\nPORT=%1\nDATABASE=%2\nUID=%3\n")
              .arg(line.port())
              .arg(dsn.database, dsn.user)
              .toUtf8());
    line.cutAt("commit", 0, reached);
    const Run r = tool(t.path(), {"import", write(t.path(), QStringLiteral("hw.csv"), (Header + "chip,新,1,2,3\n").toUtf8())});
    QCOMPARE(line.cuts(), 1);
    // The tool cannot tell from the broken line whether its commit went through; it has to find
    // out and report what the server holds, success in one case and a refusal in the other.
    if (reached) {
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed(), QStringLiteral("导入完成：硬件型号新增 1 行。"));
    } else {
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.trimmed() == QStringLiteral("什么也没有导入：提交时与服务器的连接断开了，服务器没有收到这次导入。请再运行一次。"),
                 qPrintable(r.err));
    }
    QCOMPARE(t.value(QStringLiteral("select count(*) from all1 where xh='新'")).toInt(), reached ? 1 : 0);
}

void tst_vandrel_data::counterWorksBesideTheImport()
{
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    constexpr int Models = 50000;
    const QString path = write(t.path(), QStringLiteral("many.csv"), manyModels(Models));
    QProcess counter;
    // This executable starts itself as the second counter, with the same folder and so the same
    // database.
    counter.start(QCoreApplication::applicationFilePath(), {"--counter", t.path(), "-"});
    QVERIFY(counter.waitForReadyRead(30000));
    QCOMPARE(counter.readLine().trimmed(), QByteArray("ready"));
    // Leaves the counter time to read the list with its one processor before the import; the wait
    // after the import does the same for the full list.
    QThread::msleep(300);
    const Run r = tool(t.path(), {"import", path});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QThread::msleep(300);
    write(t.path(), QStringLiteral("stop"), "");
    QVERIFY(counter.waitForFinished(60000));
    const QString said = QString::fromUtf8(counter.readAllStandardOutput());
    QCOMPARE(counter.exitCode(), 0);
    // the processor list had its one model, or all of them: never a part
    QStringList seen = said.split(QLatin1Char('\n')).filter(QStringLiteral("seen "));
    seen.sort();
    // 甲 is the one processor of Stock, so the lengths are 1 and 50000 + 1; sorting is needed as
    // the set gives them in no fixed order.
    QCOMPARE(seen, (QStringList{QStringLiteral("seen 1"), QStringLiteral("seen %1").arg(Models + 1)}));
    const int raised = said.section(QStringLiteral("raised "), 1).trimmed().toInt();
    QVERIFY(raised > 0);
    // No stock-in may be lost or booked twice while the import writes: each raised 甲 by 1 from 5.
    QCOMPARE(t.value(QStringLiteral("select sl from all1 where xh='甲'")).toInt(), 5 + raised);
    QCOMPARE(t.value(QStringLiteral("select count(*) from all1")).toInt(), Models + 2);
}

void tst_vandrel_data::twoImportsAtOnceAddEachModelOnce_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("the second refuses") << false;
    QTest::newRow("the second replaces") << true;
}

void tst_vandrel_data::twoImportsAtOnceAddEachModelOnce()
{
    // two counters, or the shop running it twice: started together, many times over
    QFETCH(bool, replace);
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    constexpr int Models = 3000;
    const QString path = write(t.path(), QStringLiteral("many.csv"), manyModels(Models));
    const QString file = QDir::toNativeSeparators(path);
    QStringList args{"import", "--folder", t.path()};
    if (replace)
        args << "--replace";
    args << path;
    const QString waits = QStringLiteral("另一个导入正在写入%1，等它做完……").arg(TestFolder::onServer() ? Server::place() : QString());
    for (int round = 0; round < 8; ++round) {
        // Clears the models of the round before, so that the first import adds rows again in each
        // round.
        QVERIFY(t.exec(QStringLiteral("delete from all1 where xh like '型号 %'")));
        QProcess a, b;
        for (QProcess *p : {&a, &b})
            p->setProgram(QStringLiteral(VANDREL_DATA)), p->setArguments(args);
        a.start();
        b.start();
        QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
        QStringList said, refused;
        int failed = 0;
        for (QProcess *p : {&a, &b}) {
            QStringList out = QString::fromUtf8(p->readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
            // the one that came second may say that it waits
            if (out.size() == 2 && out.first() == waits)
                out.removeFirst();
            said << out;
            const QString err = QString::fromUtf8(p->readAllStandardError()).trimmed();
            if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
                ++failed;
                refused = err.split(QLatin1Char('\n'));
            } else {
                QVERIFY2(err.isEmpty(), qPrintable(err));
            }
        }
        // Which of the two gets in first is open, so the lines are sorted; 新增 0 stands before 新增
        // 3000.
        said.sort();
        if (replace) {
            QCOMPARE(failed, 0);
            QCOMPARE(said, (QStringList{QStringLiteral("导入完成：硬件型号新增 0 行、更新 %1 个。").arg(Models),
                                        QStringLiteral("导入完成：硬件型号新增 %1 行、更新 0 个。").arg(Models)}));
        } else {
            QCOMPARE(failed, 1);
            QVERIFY2(said.contains(QStringLiteral("导入完成：硬件型号新增 %1 行。").arg(Models)), qPrintable(said.join('\n')));
            QCOMPARE(refused.first(), QStringLiteral("%1 第 2 行，「型号」：数据库里已经有「型号 0」；要用文件里的价格和数量替换它，请加上 --replace").arg(file));
            QCOMPARE(refused.last(), Nothing.arg(Models));
        }
        // each model stands once
        QCOMPARE(t.value(QStringLiteral("select count(*) from all1")).toInt(), Models + 2);
        QCOMPARE(t.value(QStringLiteral("select count(distinct xh) from all1")).toInt(), Models + 2);
    }
}

namespace {

// The tool's peak resident memory in KiB, as time(1) sees its child: measured from a process
// of its own, since a child's peak counts its parent's memory at the fork.
qint64 peakKiB(const QString &folder, const QString &file)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("peak"));
    QProcess p;
    // time's %M is the peak resident size in KiB; -o puts it in a file, apart from what the tool
    // itself writes to standard error. time ends with the tool's exit code, so a failed import
    // gives -1.
    p.start(QStringLiteral("/usr/bin/time"), {"-f", "%M", "-o", out, QStringLiteral(VANDREL_DATA), "import", "--folder", folder, "--replace", file});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return -1;
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : -1;
}

} // namespace

void tst_vandrel_data::memoryStaysTheSameWhateverTheFilesSize()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer keeps what is freed for a while: memory is measured in the plain build");
#endif
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/time")), "time(1) (scripts/packages.sh installs it)");
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    // the large file adds them, and then replaces every one of them
    const qint64 small = peakKiB(t.path(), write(t.path(), QStringLiteral("small.csv"), manyModels(20000)));
    const QString large = write(t.path(), QStringLiteral("large.csv"), manyModels(300000));
    // The small file's 20,000 names are the first of these 300,000, so this run updates them and
    // adds 280,000; the next one updates all 300,000.
    const qint64 adds = peakKiB(t.path(), large);
    const qint64 replaces = peakKiB(t.path(), large);
    QVERIFY(small > 0 && adds > 0 && replaces > 0);
    // The bound below is in KiB: 12 * 1024 is 12 MiB above the small file's peak, 4 MiB more than
    // the sorting buffer takes.
    qInfo("peak memory: %lld KiB for 20,000 models, %lld KiB adding 300,000, %lld KiB replacing them", small, adds, replaces);
    // fifteen times the rows: the sorting buffer fills (8 MiB), nothing else grows
    QVERIFY2(adds - small < 12 * 1024 && replaces - small < 12 * 1024, "the peak grows with the file");
    QCOMPARE(t.value(QStringLiteral("select count(*) from all1")).toInt(), 300000 + 2);
}

void tst_vandrel_data::aFullTemporaryFolderWritesNothing()
{
    if (TestFolder::onServer())
        QSKIP("the tool's own temporary folder, the same on the file");
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    const QString path = write(t.path(), QStringLiteral("many.csv"), manyModels(200000));
    // the checked rows (12 MB) fit; the duplicate check's first sorted run (8 MiB) does not
    SmallDisk disk(13 * 1024 * 1024);
    if (!disk.ok())
        QSKIP(qPrintable(disk.whyNot()));
    // TMPDIR changes for the tool alone; the test keeps its own temporary folder, where the
    // database lies.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), disk.path());
    const QByteArray before = stored(t);
    const Run r = tool(t.path(), {"import", path}, env);
    QCOMPARE(r.code, 1);
    const QStringList lines = r.err.trimmed().split(QLatin1Char('\n'));
    // One line for the cause and one for the count, so a full disk is told once and not for each
    // row.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().startsWith(QStringLiteral("无法写入临时文件 %1/vandrel-import-").arg(disk.path()))
                 && lines.first().endsWith(QStringLiteral("（临时文件夹的磁盘满了？）")),
             qPrintable(r.err));
    QCOMPARE(lines.last(), Nothing.arg(1));
    QCOMPARE(stored(t), before);
    // nothing left behind on the disk, and with room again the same command goes in
    QVERIFY(QDir(disk.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
    // Runs without env, so its temporary files go to the system's usual folder.
    const Run again = tool(t.path(), {"import", path});
    QVERIFY2(again.code == 0, qPrintable(again.err));
    QCOMPARE(t.value(QStringLiteral("select count(*) from all1")).toInt(), 200000 + 2);
}

void tst_vandrel_data::aReadOnlyDatabaseIsRefused()
{
    if (TestFolder::onServer())
        QSKIP("a file's modes");
    REQUIRE_FILE_MODES();
    TestFolder t(QString::fromUtf8(Stock));
    QVERIFY2(t.ok(), qPrintable(t.error()));
    Mod::closeDatabase();
    // Takes the write right from the owner too, with conn closed so that the next opening meets
    // the read-only file.
    QVERIFY(QFile::setPermissions(t.dbPath(), QFile::ReadOwner | QFile::ReadGroup));
    const QString path = write(t.path(), QStringLiteral("hw.csv"), (Header + "chip,新,1,2,3\n").toUtf8());
    expectRefusal(t, {"import", path},
                  QStringLiteral("什么也没有导入：数据库文件是只读的，这次修改不能保存：%1").arg(QDir::toNativeSeparators(t.dbPath())));
    // a dry run only reads: it checks and tells
    const Run dry = tool(t.path(), {"import", "--dry-run", path});
    QVERIFY2(dry.code == 0, qPrintable(dry.err));
    QVERIFY(dry.out.contains(QStringLiteral("硬件型号（all1）：新增 1 行，更新 0 个")));
    // conn, closed above, was opened again by stored() within expectRefusal.
    QCOMPARE(t.value(QStringLiteral("select count(*) from all1 where xh='新'")).toInt(), 0);
}

// The program has two roles: the tests, or, when started with --counter, the second counter that
// runCounter plays.
int main(int argc, char *argv[])
{
    return counterTestMain<tst_vandrel_data>(argc, argv, runCounter);
}

#include "tst_vandrel_data.moc"
