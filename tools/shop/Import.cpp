#include "shop/Progress.h"
#include "shop/Shop.h"
#include "shop/Tables.h"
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
#include <utility>
#include <map>
#include <memory>
#include <vector>

namespace Shop {

namespace {

// A model (its category and name) or a title as 88 bits of two independent hashes,
// packed with where the files named it first into 16 bytes: the duplicate check holds
// a fingerprint a name, never the name.
struct Key {
    quint64 a = 0;
    quint32 b = 0;  // 24 bits, never 0
};
Key keyOf(const QByteArray &name)
{
    return {quint64(qHash(name, size_t(0x9e3779b97f4a7c15ULL))),
            (quint32(qHash(name, size_t(0x243f6a8885a308d3ULL))) & 0xffffff) | 1};
}

struct Seen {
    qint64 line = 0;
    int file = -1;  // where the files named it first; -1: not in the files
    bool inDatabase = false;
};
constexpr int MaxFiles = 255;
constexpr qint64 MaxLine = 0x7fffffff;

// Open addressing, linear probing, at most half full.
class Fingerprints
{
public:
    Seen get(const Key &k) const
    {
        if (m_slots.empty())
            return Seen();
        const Slot &s = *find(k);
        if (s.rest == 0)
            return Seen();
        return {qint64(s.rest & MaxLine), int((s.rest >> 32) & 0xff) - 1, ((s.rest >> 31) & 1) != 0};
    }
    void put(const Key &k, const Seen &seen)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        Slot &s = *find(k);
        m_count += s.rest == 0;
        s.a = k.a;
        s.rest = (quint64(k.b) << 40) | (quint64(seen.file + 1) << 32) | (quint64(seen.inDatabase) << 31) | quint64(seen.line);
    }

private:
    struct Slot {
        quint64 a = 0;
        quint64 rest = 0;  // 0: empty
    };
    const Slot *find(const Key &k) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = size_t(k.a) & mask;; i = (i + 1) & mask)
            if (m_slots[i].rest == 0 || (m_slots[i].a == k.a && quint32(m_slots[i].rest >> 40) == k.b))
                return &m_slots[i];
    }
    Slot *find(const Key &k) { return const_cast<Slot *>(std::as_const(*this).find(k)); }
    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(1024, m_slots.size() * 2));
        old.swap(m_slots);
        for (const Slot &s : old)
            if (s.rest != 0)
                *find({s.a, quint32(s.rest >> 40)}) = s;
    }
    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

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
    return text.replace(QLatin1Char('\n'), QStringLiteral("↵"));
}

// The models (category and name) or titles the database holds now; with `names`, the
// models' names alone as well.
Outcome readNames(const Tables::Table &t, Fingerprints *seen, Fingerprints *names)
{
    QSqlQuery q(Mod::conn());
    q.setForwardOnly(true);
    QStringList columns;
    for (int c : t.identity)
        columns << t.columns[c].code;
    const Outcome o = Mod::connection().read(q, QStringLiteral("select %1 from %2").arg(columns.join(QLatin1Char(',')), t.name), {}, Access::Change);
    if (!o)
        return o;
    while (q.next()) {
        QByteArray identity;
        for (int i = 0; i < columns.size(); ++i)
            identity += q.value(i).toString().toUtf8() + '\x1f';
        seen->put(keyOf(identity), {0, -1, true});
        if (names && t.identity.size() > 1)
            names->put(keyOf(q.value(int(t.identity.indexOf(t.key))).toString().toUtf8()), {0, -1, true});
    }
    return Outcome::success();
}

class Run
{
public:
    Run(const QStringList &files, const ImportOptions &options) : m_files(files), m_options(options) {}
    int go();

private:
    bool openSources();
    bool check();
    int write();
    void note(const QString &refusal);
    void noteSameName(const Source &s, int file, qint64 line, const Tables::Row &row, bool modelThere);
    void refuse(const Source &s, qint64 line, const QString &what);
    Plan &plan(const Tables::Table &t) { return m_plans[t.name]; }

    QStringList m_files;
    ImportOptions m_options;
    std::vector<std::unique_ptr<Source>> m_sources;
    std::map<QString, Fingerprints> m_names;  // by table
    QHash<QString, Plan> m_plans;              // by table
    Fingerprints m_modelNames;             // by name alone, for the notice
    QStringList m_refusals;
    qint64 m_refusalCount = 0;
};

void Run::note(const QString &refusal)
{
    ++m_refusalCount;
    if (m_refusals.size() < RefusalsShown)
        m_refusals << refusal;
}

void Run::refuse(const Source &s, qint64 line, const QString &what)
{
    note(QStringLiteral("%1 第 %2 行，%3").arg(s.shownPath, QString::number(line), what));
}

// A model name in two categories is allowed (the updates by name change both rows), but said.
void Run::noteSameName(const Source &s, int file, qint64 line, const Tables::Row &row, bool modelThere)
{
    const Tables::Table &t = *s.header.table;
    const Key key = keyOf(row.values[t.key].text);
    const Seen seen = m_modelNames.get(key);
    if (seen.file < 0) {
        m_modelNames.put(key, {line, file, seen.inDatabase});
        if (seen.inDatabase && !modelThere)
            say(QStringLiteral("%1 第 %2 行：数据库里别的种类已经有「%3」；这一行作为新的一行导入，进货、售出和价格设定按名称一起改这几行。")
                    .arg(s.shownPath, QString::number(line), Tables::keyText(s.header, row)));
        return;
    }
    const QString where = seen.file == file ? QString() : m_sources[seen.file]->shownPath + QLatin1Char(' ');
    say(QStringLiteral("%1 第 %2 行：「%3」在%4第 %5 行也有，种类不同；两行都导入，进货、售出和价格设定按名称一起改这两行。")
            .arg(s.shownPath, QString::number(line), Tables::keyText(s.header, row), where, QString::number(seen.line)));
}

bool Run::openSources()
{
    if (m_files.size() > MaxFiles) {
        note(QStringLiteral("一次最多导入 %1 个文件").arg(MaxFiles));
        return false;
    }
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
        if (!m_options.dryRun) {
            s->spool = std::make_unique<Spool>(*s->header.table);
            if (!s->spool->open(&error)) {
                note(error);
                return false;
            }
        }
        for (const QString &h : s->header.ignored)
            say(QStringLiteral("%1 第 %2 行：「%3」这一列不是%4的，不导入。").arg(s->shownPath, QString::number(header.line), h, s->header.table->what));
        m_sources.push_back(std::move(s));
    }
    return ok;
}

// Every line of every file, before anything is written.
bool Run::check()
{
    for (const Tables::Table &t : Tables::all()) {
        if (t.key < 0 || m_names.count(t.name))
            continue;
        bool used = false;
        for (const auto &s : m_sources)
            used = used || s->header.table == &t;
        if (!used)
            continue;
        const Outcome o = readNames(t, &m_names[t.name], &m_modelNames);
        if (!o) {
            complain(QStringLiteral("无法读出数据库里现有的%1：%2\n什么也没有导入。").arg(t.what, o.message));
            return false;
        }
    }
    for (int fi = 0; fi < int(m_sources.size()); ++fi) {
        Source &s = *m_sources[fi];
        const Tables::Table &t = *s.header.table;
        Progress progress(QStringLiteral("检查 %1").arg(s.shownPath));
        Csv::Record record;
        Tables::Row row;
        QString error;
        QStringList problems;
        Fingerprints &names = m_names[t.name];
        while (s.reader.next(&record, &error)) {
            if (record.blank())
                continue;
            if (record.line > MaxLine) {
                refuse(s, record.line, QStringLiteral("文件太长：一个文件最多 %1 行").arg(MaxLine));
                break;
            }
            ++s.rows;
            progress.bytes(s.reader.position(), s.reader.size());
            problems.clear();
            if (!Tables::checkRow(s.header, record, s.reader.separator() == ';', &row, &problems)) {
                for (const QString &p : problems)
                    refuse(s, record.line, p);
                continue;
            }
            bool updates = false;
            if (t.key >= 0) {
                const Key key = keyOf(Tables::identityOf(t, row));
                const Seen seen = names.get(key);
                const auto name = [&t] { return QStringLiteral("「%1」：").arg(t.columns[t.key].caption); };
                if (seen.file >= 0) {
                    const QString where = seen.file == fi ? QString() : m_sources[seen.file]->shownPath + QLatin1Char(' ');
                    refuse(s, record.line, name() + QStringLiteral("「%1」在%2第 %3 行已经出现过，%4")
                                                        .arg(Tables::keyText(s.header, row), where, QString::number(seen.line),
                                                             t.identity.size() > 1 ? QStringLiteral("同一个种类里一个名称只能有一行")
                                                                                   : QStringLiteral("一个名称只能有一行")));
                    continue;
                }
                names.put(key, {record.line, fi, seen.inDatabase});
                if (t.identity.size() > 1)
                    noteSameName(s, fi, record.line, row, seen.inDatabase);
                if (seen.inDatabase && !m_options.replace) {
                    refuse(s, record.line, name() + QStringLiteral("数据库里已经有「%1」；要用文件里的价格和数量替换它，请加上 --replace")
                                                      .arg(Tables::keyText(s.header, row)));
                    continue;
                }
                updates = seen.inDatabase;
            }
            if (s.spool && m_refusalCount == 0 && !s.spool->add(row, &error)) {
                note(error);
                return false;
            }
            Plan &p = plan(t);
            QStringList &samples = updates ? p.updatedLines : p.addedLines;
            ++(updates ? p.updated : p.added);
            if (samples.size() < SampleLines)
                samples << QStringLiteral("%1 第 %2 行：%3").arg(s.shownPath, QString::number(record.line), rowText(t, row));
        }
        if (!error.isEmpty())
            note(QStringLiteral("%1 %2").arg(s.shownPath, error));
    }
    return m_refusalCount == 0;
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
    const bool opens = openSources();
    if (!opens || !check()) {
        for (const QString &r : m_refusals)
            complain(r);
        if (m_refusalCount > m_refusals.size())
            complain(QStringLiteral("……还有 %1 处没有列出。").arg(m_refusalCount - m_refusals.size()));
        complain(QStringLiteral("共有 %1 处问题，什么也没有导入。请改好文件再运行一次。").arg(m_refusalCount));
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
    return write();
}

int Run::write()
{
    std::unique_ptr<Writer> writer = Writer::forEngine();
    QCoreApplication::processEvents();  // a fresh five seconds for the lock (the store's action clock)
    Mod::Transaction transaction;
    if (!transaction.began()) {
        complain(QStringLiteral("无法开始导入，什么也没有导入：%1").arg(transaction.began().message));
        return 1;
    }
    const QString id = QStringLiteral("import-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Outcome o = writer->begin(id);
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
        o = writer->start(t, m_options.replace && t.key >= 0);
        qint64 rows = 0;
        while (o && s.spool->next(&row, &error)) {
            o = writer->row(row);
            progress.rows(++rows, s.rows);
        }
        if (o && !error.isEmpty())
            o = Outcome::failure(error);
        if (!o)
            break;
        qint64 added = 0, updated = 0;
        o = writer->finish(&added, &updated);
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
        if (o.connectionLost && o.maybeApplied && writer->settle(id, &applied)) {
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
    const int code = run.go();
    Mod::closeDatabase();
    return code;
}

} // namespace Shop
