/*
 * Imports CSV files into the shop's tables in a single transaction, or reports what an import
 * would do. Run::go leads the work: openSources reads the headers, checkLines checks the rows,
 * puts good ones in a Spool and hashes their names into a sorter, and readDatabase adds the names
 * already stored. findTwice walks the sorted names and records verdicts, which review joins with
 * the spooled rows to word refusals and count changes. write then feeds the spools to the Writer
 * and commits. Refusals gather in m_refusals along the way, and a single one prevents the write.
 */
#include "shop/Progress.h"
#include "shop/Shop.h"
#include "shop/Tables.h"
#include "shop/Sorter.h"
#include "shop/Spool.h"
#include "shop/Writer.h"
#include "store/Categories.h"
#include "store/Connection.h"
#include "store/Mod.h"
#include "store/server/Server.h"
#include "store/server/ServerEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace Shop {

namespace {

// What the duplicate checks sort: a model (its category and name), a title, or a model's
// name alone, as 88 bits of two independent hashes (never the name), with where it stands.
// In order, the entries of one name lie together: the database's first, then the files'
// in the order they are read.
struct Entry {
    quint64 a = 0;
    quint32 b = 0;         // 24 bits of the second hash, the kind above them
    quint32 line = 0;      // 0: the database
    quint16 file = 0;      // 0: the database, else 1 + the file's place among the sources
    quint16 category = 0;  // names alone: the category's place among the 17 (OtherCategory: none of them)
    quint32 spare = 0;
    // b carries the kind in its top byte, so equal texts of different tables, or a model's
    // identity and its bare name, never count as the same name.
    bool sameName(const Entry &o) const { return a == o.a && b == o.b; }
    bool operator<(const Entry &o) const
    {
        if (a != o.a)  // nearly always: the sort's fast way
            return a < o.a;
        return std::tie(b, file, line) < std::tie(o.b, o.file, o.line);
    }
};
constexpr quint32 NamesAlone = 0xff;  // the kind of a model's name alone; a table's own is its place in Tables::all()
constexpr quint16 OtherCategory = 0xffff;

Entry entryOf(quint32 kind, const QByteArray &name, int file, qint64 line, quint16 category = 0)
{
    Entry e;
    e.a = quint64(qHash(name, size_t(0x9e3779b97f4a7c15ULL)));
    // The low 24 bits come from a second seed and the top byte is the kind: kind 2 with hash bits
    // 0x00abcd gives 0x0200abcd. A kind must therefore stay below 256, and 0xff is taken by
    // NamesAlone.
    e.b = (quint32(qHash(name, size_t(0x243f6a8885a308d3ULL))) & 0xffffff) | (kind << 24);
    e.file = quint16(file);
    e.line = quint32(line);
    e.category = category;
    return e;
}

quint32 categoryBit(quint16 category)
{
    // Places 0 to 30 have a bit of their own, and all others share the top one: place 4 gives
    // 0x10, OtherCategory gives 0x80000000. A set of categories thus fits in one 32-bit number.
    return category < 31 ? 1u << category : 1u << 31;
}

quint16 categoryOf(const QByteArray &code)
{
    // Built once, at the first call. The place in this list is what Entry::category holds, and it
    // is used only within a run, never stored in the database.
    static const QList<QByteArray> codes = [] {
        QList<QByteArray> out;
        for (const auto &cat : hardwareCategories())
            out << cat.code.toUtf8();
        return out;
    }();
    const qsizetype at = codes.indexOf(code);
    return at < 0 ? OtherCategory : quint16(at);
}

// What the duplicate checks found about one line of a file, sorted back into the files' order.
enum class Finding : quint8 { OtherCategoryThere, SameNameAbove, Twice, AlreadyThere, Replaces };
struct Verdict {
    quint32 line = 0;
    quint16 file = 0;  // as in Entry
    Finding finding = Finding::Twice;
    quint8 spare = 0;
    quint32 firstLine = 0;  // where the files named it first
    quint16 firstFile = 0;
    quint16 spare2 = 0;
    // File and line come first because review walks the spools in that order. The finding comes
    // last, so several verdicts on one line are told in the order of the enum.
    bool operator<(const Verdict &o) const { return std::tie(file, line, finding) < std::tie(o.file, o.line, o.finding); }
};

constexpr int MaxFiles = 255;
// Keeps a line number within the 32 bits of Entry and Verdict. It also leaves MaxLine + 1 free as
// a place after all of a file's rows.
constexpr qint64 MaxLine = 0x7fffffff;

struct Source {
    QString path;
    QString shownPath;
    Csv::Reader reader;
    Tables::Header header;
    qint64 rows = 0;
    std::unique_ptr<Spool> spool;  // the checked rows, for the write
};

// What one table would get: counts and the first few lines of each kind, for a dry run.
struct Plan {
    qint64 added = 0, updated = 0;
    QStringList addedLines, updatedLines;
};
constexpr int SampleLines = 5;
constexpr int RefusalsShown = 50;

QString rowText(const Tables::Table &t, const Tables::Row &row)
{
    QStringList parts;
    for (int c = 0; c < t.columns.size(); ++c) {
        const Tables::Value &v = row.values[c];
        switch (t.columns[c].type) {
        case Tables::Type::Category:
            for (const auto &cat : hardwareCategories())
                if (cat.code.toUtf8() == v.text)
                    parts << cat.label;
            break;
        case Tables::Type::Text:
            parts << QString::fromUtf8(v.text);
            break;
        case Tables::Type::Price:
            parts << QString::fromLatin1(Tables::priceText(v.price));
            break;
        case Tables::Type::Whole:
            parts << QString::number(v.whole);
            break;
        }
    }
    QString text = parts.join(QStringLiteral(" | "));
    // A line break inside a field is shown as a sign, so each sample row stays on one line of
    // output.
    return text.replace(QLatin1Char('\n'), QStringLiteral("↵"));
}

// A refusal with where it belongs: the first ones in the files' order are shown.
struct Refusal {
    // seq keeps several refusals of the same line in the order they were noted.
    qint64 file = 0, line = 0, seq = 0;
    QString text;
    bool operator<(const Refusal &o) const { return std::tie(file, line, seq) < std::tie(o.file, o.line, o.seq); }
};

class Run
{
public:
    Run(const QStringList &files, const ImportOptions &options) : m_files(files), m_options(options) {}
    int go();

private:
    bool openSources();
    bool checkLines();
    Outcome readDatabase(Writer &writer);
    bool findTwice();
    bool review();
    int write(Writer &writer, Mod::Transaction &transaction);
    bool addEntry(const Entry &e);
    bool addVerdict(const Entry &e, Finding finding, const Entry &first = Entry());
    void noteAt(qint64 file, qint64 line, const QString &refusal);
    // For problems that belong to no row: the highest file number sorts them behind all refusals
    // that name a line.
    void note(const QString &refusal) { noteAt(std::numeric_limits<qint64>::max(), 0, refusal); }
    void refuse(int file, qint64 line, const QString &what);
    void tellRefusals();
    Plan &plan(const Tables::Table &t) { return m_plans[t.name]; }

    QStringList m_files;
    ImportOptions m_options;
    std::vector<std::unique_ptr<Source>> m_sources;
    Sorter<Entry> m_entries;
    Sorter<Verdict> m_verdicts;
    qint64 m_verdictCount = 0;
    QString m_tempError;  // the temporary files could not take the checks' records
    QHash<QString, Plan> m_plans;  // by table
    std::vector<Refusal> m_refusals;
    qint64 m_refusalCount = 0;
};

void Run::noteAt(qint64 file, qint64 line, const QString &refusal)
{
    // The running count also serves as seq, so it goes up for each refusal, including those
    // dropped below.
    m_refusals.push_back({file, line, m_refusalCount++, refusal});
    // only the first ones are shown: the others are counted
    if (m_refusals.size() > 4 * RefusalsShown) {
        // At the 201st entry the 50 smallest move to the front and the rest go. A dropped refusal
        // already has 50 before it in order, so it could not have been shown. Memory stays bounded
        // however many lines are wrong.
        std::nth_element(m_refusals.begin(), m_refusals.begin() + RefusalsShown, m_refusals.end());
        m_refusals.resize(RefusalsShown);
    }
}

void Run::refuse(int file, qint64 line, const QString &what)
{
    noteAt(file, line, QStringLiteral("%1 第 %2 行，%3").arg(m_sources[file]->shownPath, QString::number(line), what));
}

void Run::tellRefusals()
{
    std::sort(m_refusals.begin(), m_refusals.end());
    // Between two cuts up to 200 may have gathered, so the list is cut again after sorting. With
    // 320 refusals, 50 are printed and 270 are given as a number.
    if (m_refusals.size() > RefusalsShown)
        m_refusals.resize(RefusalsShown);
    for (const Refusal &r : m_refusals)
        complain(r.text);
    if (m_refusalCount > qint64(m_refusals.size()))
        complain(QStringLiteral("……还有 %1 处没有列出。").arg(m_refusalCount - qint64(m_refusals.size())));
    complain(QStringLiteral("共有 %1 处问题，什么也没有导入。请改好文件再运行一次。").arg(m_refusalCount));
}

bool Run::addEntry(const Entry &e)
{
    return m_entries.add(e, &m_tempError);
}

bool Run::addVerdict(const Entry &e, Finding finding, const Entry &first)
{
    Verdict v;
    v.file = e.file;
    v.line = e.line;
    v.finding = finding;
    // Without a first place given, the default Entry leaves firstFile at 0, which review takes to
    // mean that there is no other file to name.
    v.firstFile = first.file;
    v.firstLine = first.line;
    ++m_verdictCount;
    return m_verdicts.add(v, &m_tempError);
}

bool Run::openSources()
{
    if (m_files.size() > MaxFiles) {
        note(QStringLiteral("一次最多导入 %1 个文件").arg(MaxFiles));
        return false;
    }
    // A file that cannot be opened or understood is noted and the next one is tried, so one run
    // names all such files. go stops on false, so the row checks never start with some of the
    // files missing.
    bool ok = true;
    for (const QString &path : m_files) {
        auto s = std::make_unique<Source>();
        s->path = path;
        s->shownPath = QDir::toNativeSeparators(path);
        QString error;
        Csv::Record header;
        if (!s->reader.open(path, m_options.encoding, &error)) {
            note(error);
            ok = false;
            continue;
        }
        // next gives false without an error at the end of the file; for the header that means the
        // file has no record at all.
        if (!s->reader.next(&header, &error)) {
            note(QStringLiteral("%1 %2").arg(s->shownPath, error.isEmpty() ? QStringLiteral("是空的") : error));
            ok = false;
            continue;
        }
        if (!Tables::readHeader(header, &s->header, &error)) {
            note(QStringLiteral("%1 %2").arg(s->shownPath, error));
            ok = false;
            continue;
        }
        // the checked rows, for the write and for the duplicate checks' words
        s->spool = std::make_unique<Spool>(*s->header.table);
        if (!s->spool->open(&error)) {
            note(error);
            return false;
        }
        for (const QString &h : s->header.ignored)
            say(QStringLiteral("%1 第 %2 行：「%3」这一列不是%4的，不导入。").arg(s->shownPath, QString::number(header.line), h, s->header.table->what));
        m_sources.push_back(std::move(s));
    }
    return ok;
}

// Every field of every line, before anything is read from the database or written: the rows
// that pass go to their spool, their names to the duplicate checks.
bool Run::checkLines()
{
    for (int fi = 0; fi < int(m_sources.size()); ++fi) {
        Source &s = *m_sources[fi];
        const Tables::Table &t = *s.header.table;
        // The table's place in Tables::all(), found by subtracting addresses. It works only while
        // header.table points into that very list; readDatabase computes the kind the same way, so
        // the entries of both sides meet.
        const quint32 kind = quint32(&t - Tables::all().data());
        int categoryColumn = -1;
        for (int c = 0; c < t.columns.size(); ++c)
            if (t.columns[c].type == Tables::Type::Category)
                categoryColumn = c;
        Progress progress(QStringLiteral("检查 %1").arg(s.shownPath));
        Csv::Record record;
        Tables::Row row;
        QString error;
        QStringList problems;
        // Rows with problems are refused and the loop goes on, so the method returns true even
        // when lines were bad; go looks at m_refusalCount for that. False is kept for a spool or
        // sorter that could not take a record.
        while (s.reader.next(&record, &error)) {
            if (record.blank())
                continue;
            if (record.line > MaxLine) {
                refuse(fi, record.line, QStringLiteral("文件太长：一个文件最多 %1 行").arg(MaxLine));
                break;
            }
            ++s.rows;
            progress.bytes(s.reader.position(), s.reader.size());
            problems.clear();
            if (!Tables::checkRow(s.header, record, s.reader.separator() == ';', &row, &problems)) {
                for (const QString &p : problems)
                    refuse(fi, record.line, p);
                continue;
            }
            // The row must be in the spool before its entries go to the sorter: review looks for
            // each verdict's line among the spooled rows.
            if (!s.spool->add(row, &error)) {
                note(error);
                return false;
            }
            // A table without a key column has no names to compare, so its rows may repeat.
            if (t.key < 0)
                continue;
            // A table known by several columns gets two entries for each row: one for the whole
            // identity, which finds true duplicates, and one for the name alone with its category,
            // which finds the same name in another category. fi + 1 leaves file 0 to the database.
            if (!addEntry(entryOf(kind, Tables::identityOf(t, row), fi + 1, record.line))
                || (t.identity.size() > 1
                    && !addEntry(entryOf(NamesAlone, row.values[t.key].text, fi + 1, record.line, categoryOf(row.values[categoryColumn].text))))) {
                note(m_tempError);
                return false;
            }
        }
        // The loop also ends on a read error, such as a quote never closed. MaxLine + 1 sorts this
        // message behind the refusals of the file's rows.
        if (!error.isEmpty())
            noteAt(fi, MaxLine + 1, QStringLiteral("%1 %2").arg(s.shownPath, error));
    }
    return true;
}

// The models (category and name) and titles the database holds, of the tables the files fill,
// and the models' names alone.
Outcome Run::readDatabase(Writer &writer)
{
    for (const Tables::Table &t : Tables::all()) {
        bool used = false;
        for (const auto &s : m_sources)
            used = used || s->header.table == &t;
        if (t.key < 0 || !used)
            continue;
        const quint32 kind = quint32(&t - Tables::all().data());
        // A place within t.identity, not a column number, since the callback gets its values in
        // identity order: with identity columns 0 and 2 and key 2, keyAt is 1.
        const int keyAt = int(t.identity.indexOf(t.key));
        int categoryAt = -1;
        for (int i = 0; i < t.identity.size(); ++i)
            if (t.columns[t.identity[i]].type == Tables::Type::Category)
                categoryAt = i;
        QByteArray identity;
        const Outcome o = writer.eachIdentity(t, [&](const QByteArray *values) {
            identity.clear();
            // This must give the same bytes as Tables::identityOf does for a row of a file, or the
            // hashes differ and a stored model is not recognised. The separator after each part
            // keeps "ab" and "c" apart from "a" and "bc".
            for (int i = 0; i < t.identity.size(); ++i)
                identity += values[i] + '\x1f';
            if (!addEntry(entryOf(kind, identity, 0, 0)))
                return false;
            return t.identity.size() < 2 || addEntry(entryOf(NamesAlone, values[keyAt], 0, 0, categoryAt < 0 ? OtherCategory : categoryOf(values[categoryAt])));
        });
        // When the callback gave up because the sorter failed, the reason lies in m_tempError; it
        // is used if the writer has no message of its own.
        if (!o)
            return Outcome::failure(QStringLiteral("无法读出数据库里现有的%1：%2\n什么也没有导入。").arg(t.what, o.message.isEmpty() ? m_tempError : o.message));
    }
    return Outcome::success();
}

// The entries in order, one name after the other: a model or title the files name twice, one
// the database holds already, a model's name in two categories.
bool Run::findTwice()
{
    if (!m_entries.finish(&m_tempError))
        return false;
    Entry e;
    bool more = m_entries.next(&e, &m_tempError);
    while (more) {
        // A copy, because e is overwritten while the group of equal names is read. After the inner
        // loop e already holds the first entry of the next group.
        const Entry head = e;
        const bool namesAlone = (head.b >> 24) == NamesAlone;
        bool inDatabase = false, inFiles = false;
        quint32 databaseCategories = 0, fileCategories = 0;
        Entry first;
        do {
            bool ok = true;
            if (e.file == 0) {
                inDatabase = true;
                databaseCategories |= categoryBit(e.category);
            } else if (!inFiles) {
                inFiles = true;
                first = e;
                fileCategories |= categoryBit(e.category);
                // A bare name is worth a notice only when the database has it in other categories
                // alone. For a whole identity, replace turns the refusal into an update, and that
                // is recorded only in a dry run, where review counts it.
                if (namesAlone)
                    ok = !inDatabase || (databaseCategories & categoryBit(e.category)) || addVerdict(e, Finding::OtherCategoryThere);
                else if (inDatabase)
                    ok = m_options.replace ? (!m_options.dryRun || addVerdict(e, Finding::Replaces)) : addVerdict(e, Finding::AlreadyThere);
            } else if (!namesAlone) {
                ok = addVerdict(e, Finding::Twice, first);
            } else if (!(fileCategories & categoryBit(e.category))) {
                // the same category again is the model twice, refused by its own entries
                fileCategories |= categoryBit(e.category);
                ok = addVerdict(e, Finding::SameNameAbove, first);
            }
            if (!ok)
                return false;
            more = m_entries.next(&e, &m_tempError);
        } while (more && e.sameName(head));
    }
    return m_tempError.isEmpty();
}

// The findings in the files' order, said with the lines' own words (read back from the
// spools), and what each table would get.
bool Run::review()
{
    if (!m_verdicts.finish(&m_tempError))
        return false;
    Verdict v;
    // Two streams in the same order are merged here: the verdicts by file and line, and the
    // spooled rows. One verdict is held ahead in v, so neither side has to be in memory as a
    // whole.
    bool more = m_verdicts.next(&v, &m_tempError);
    for (int fi = 0; fi < int(m_sources.size()) && m_tempError.isEmpty(); ++fi) {
        Source &s = *m_sources[fi];
        const Tables::Table &t = *s.header.table;
        if (!s.spool->rewind(&m_tempError))
            return false;
        const QString name = t.key < 0 ? QString() : QStringLiteral("「%1」：").arg(t.columns[t.key].caption);
        Tables::Row row;
        while (s.spool->next(&row, &m_tempError)) {
            bool refused = false, updates = false;
            // Takes all verdicts of this row. A verdict whose row never came up would hold back
            // all later ones, which is why only spooled rows may have entries.
            for (; more && v.file == fi + 1 && v.line == row.line; more = m_verdicts.next(&v, &m_tempError)) {
                // Empty when the first place is in the same file, so the message then gives only
                // the line number; otherwise the other file's path stands before it.
                const QString where = v.firstFile == v.file || v.firstFile == 0 ? QString() : m_sources[v.firstFile - 1]->shownPath + QLatin1Char(' ');
                switch (v.finding) {
                case Finding::OtherCategoryThere:
                    say(QStringLiteral("%1 第 %2 行：数据库里别的种类已经有「%3」；这一行作为新的一行导入，进货、售出和价格设定按名称一起改这几行。")
                            .arg(s.shownPath, QString::number(row.line), Tables::keyText(s.header, row)));
                    break;
                case Finding::SameNameAbove:
                    say(QStringLiteral("%1 第 %2 行：「%3」在%4第 %5 行也有，种类不同；两行都导入，进货、售出和价格设定按名称一起改这两行。")
                            .arg(s.shownPath, QString::number(row.line), Tables::keyText(s.header, row), where, QString::number(v.firstLine)));
                    break;
                case Finding::Twice:
                    refuse(fi, row.line, name + QStringLiteral("「%1」在%2第 %3 行已经出现过，%4")
                                                    .arg(Tables::keyText(s.header, row), where, QString::number(v.firstLine),
                                                         t.identity.size() > 1 ? QStringLiteral("同一个种类里一个名称只能有一行")
                                                                               : QStringLiteral("一个名称只能有一行")));
                    refused = true;
                    break;
                case Finding::AlreadyThere:
                    refuse(fi, row.line, name + QStringLiteral("数据库里已经有「%1」；要用文件里的价格和数量替换它，请加上 --replace")
                                                    .arg(Tables::keyText(s.header, row)));
                    refused = true;
                    break;
                case Finding::Replaces:
                    updates = true;
                    break;
                }
            }
            // Refused rows are left out of the plan. A notice about another category does not
            // refuse, so such a row still counts as added.
            if (refused)
                continue;
            Plan &p = plan(t);
            QStringList &samples = updates ? p.updatedLines : p.addedLines;
            ++(updates ? p.updated : p.added);
            if (samples.size() < SampleLines)
                samples << QStringLiteral("%1 第 %2 行：%3").arg(s.shownPath, QString::number(row.line), rowText(t, row));
        }
    }
    return m_tempError.isEmpty();
}

int Run::go()
{
    const Outcome opened = Mod::openForTool();
    if (!opened) {
        complain(opened.message);
        if (!Mod::isOpen() && !QFileInfo::exists(Mod::databasePath()) && !QFileInfo::exists(Server::dsnPath()))
            complain(QStringLiteral("要建立一个空的店，先运行：vandrel-data new"));
        return 1;
    }
    // a large statement may keep the server silent for long: the counters' ten seconds are not the tool's
    if (Mod::connection().server())
        ServerEngine::setDeadlineMs(30 * 60 * 1000);
    if (!openSources() || !checkLines()) {
        tellRefusals();
        return 1;
    }
    const std::unique_ptr<Writer> writer = Writer::forEngine();
    // What the database holds is compared with the files inside the transaction that writes
    // them, after it has made this import the only one: two imports started together never
    // both add a model. Refused files only read.
    std::optional<Mod::Transaction> transaction;
    // A real import with no refusals so far takes the lock here, before readDatabase. With
    // refusals the comparison still runs, so the user sees the duplicates in the same run as the
    // bad lines.
    if (!m_options.dryRun && m_refusalCount == 0) {
        QCoreApplication::processEvents();  // a fresh five seconds for the lock (the store's action clock)
        transaction.emplace();
        Outcome began = transaction->began();
        if (began)
            began = writer->lock();
        if (!began) {
            complain(QStringLiteral("无法开始导入，什么也没有导入：%1").arg(began.message));
            return 1;
        }
    }
    const Outcome read = readDatabase(*writer);
    if (!read) {
        complain(read.message);
        return 1;
    }
    // With no verdicts and no dry run there is nothing to word or count, and reading the spools
    // again is saved. A failure of the temporary files is noted as a refusal, so the test below
    // stops the run.
    if (!findTwice() || ((m_verdictCount > 0 || m_options.dryRun) && !review()))
        note(m_tempError);
    // Returning here leaves the transaction without a commit, so duplicates found under the lock
    // write nothing.
    if (m_refusalCount > 0) {
        tellRefusals();
        return 1;
    }
    if (m_options.dryRun) {
        say(QStringLiteral("试运行：检查了 %1 个文件，每一行都可以导入。会有这些改动：").arg(m_sources.size()));
        for (const Tables::Table &t : Tables::all()) {
            const Plan p = m_plans.value(t.name);
            say(t.key >= 0 ? QStringLiteral("%1（%2）：新增 %3 行，更新 %4 个").arg(t.what, t.name).arg(p.added).arg(p.updated)
                           : QStringLiteral("%1（%2）：新增 %3 行").arg(t.what, t.name).arg(p.added));
            for (const QString &l : p.addedLines)
                say(QStringLiteral("  新增 ") + l);
            for (const QString &l : p.updatedLines)
                say(QStringLiteral("  更新 ") + l);
        }
        say(QStringLiteral("这是试运行，没有写入任何数据。"));
        return 0;
    }
    // The transaction exists at this point: this is no dry run, and the refusal count only grows,
    // so if it is 0 now it was 0 when the transaction was due to be made.
    return write(*writer, *transaction);
}

int Run::write(Writer &writer, Mod::Transaction &transaction)
{
    // A new id for each run. The writer gets it at the start, and settle uses it after a lost
    // connection to ask whether this import was saved.
    const QString id = QStringLiteral("import-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Outcome o = writer.begin(id);
    QHash<QString, Plan> done;
    for (int fi = 0; o && fi < int(m_sources.size()); ++fi) {
        Source &s = *m_sources[fi];
        const Tables::Table &t = *s.header.table;
        QString error;
        if (!s.spool->rewind(&error)) {
            o = Outcome::failure(error);
            break;
        }
        Progress progress(QStringLiteral("写入 %1").arg(s.shownPath));
        Tables::Row row;
        // Replacing needs a key to find the old row by, so tables without one are only added to.
        o = writer.start(t, m_options.replace && t.key >= 0);
        qint64 rows = 0;
        while (o && s.spool->next(&row, &error)) {
            o = writer.row(row);
            progress.rows(++rows, s.rows);
        }
        // The spool gives false at its end and on failure alike; only the error text tells them
        // apart. Unchecked, a spool cut short would pass for a complete file.
        if (o && !error.isEmpty())
            o = Outcome::failure(error);
        if (!o)
            break;
        qint64 added = 0, updated = 0;
        o = writer.finish(&added, &updated);
        // Added up rather than set, as several files may fill the same table.
        done[t.name].added += added;
        done[t.name].updated += updated;
    }
    if (!o) {
        complain(QStringLiteral("什么也没有导入：%1").arg(o.message));
        return 1;
    }
    QCoreApplication::processEvents();
    o = transaction.commit();
    if (!o) {
        bool applied = false;
        // Only a lost connection leaves the outcome of a commit open, and then settle asks the
        // server. If the import was saved, the code goes on to the normal success message; if the
        // server cannot be asked, the user is told that the result is unknown.
        if (o.connectionLost && o.maybeApplied && writer.settle(id, &applied)) {
            if (!applied) {
                complain(QStringLiteral("什么也没有导入：提交时与服务器的连接断开了，服务器没有收到这次导入。请再运行一次。"));
                return 1;
            }
        } else {
            complain(o.maybeApplied
                         ? QStringLiteral("提交时与服务器的连接断开了，不知道这次导入是否已经保存：%1\n"
                                          "请不要改动文件，连接恢复后用同样的命令再运行一次：已经导入的型号会被列出来，不会重复导入。")
                               .arg(o.message)
                         : QStringLiteral("什么也没有导入：%1").arg(o.message));
            return 1;
        }
    }
    QStringList parts;
    // Goes through Tables::all() because a QHash has no fixed order; tables that no file filled
    // are passed over.
    for (const Tables::Table &t : Tables::all()) {
        if (!done.contains(t.name))
            continue;
        const Plan p = done.value(t.name);
        parts << (t.key >= 0 && m_options.replace ? QStringLiteral("%1新增 %2 行、更新 %3 个").arg(t.what).arg(p.added).arg(p.updated)
                                                  : QStringLiteral("%1新增 %2 行").arg(t.what).arg(p.added));
    }
    say(QStringLiteral("导入完成：%1。").arg(parts.join(QStringLiteral("；"))));
    return 0;
}

} // namespace

int import(const QStringList &files, const ImportOptions &options)
{
    Run run(files, options);
    // The writer and the transaction are locals of go and are gone when it returns, so the
    // database is closed only after both have let go of it.
    const int code = run.go();
    Mod::closeDatabase();
    return code;
}

} // namespace Shop
