/*
 * Reads the data source file into a Dsn, judges whether it can be used, and opens PostgreSQL
 * connections from it through Qt's QPSQL driver. readDsn finds the encoding, parseDsn picks out
 * the settings, refusal words what makes the file unusable, and open checks the remaining values
 * before it connects. setCurrent stores the Dsn that reconnect, place and keepDays work on, so it
 * has to be called before them. The functions at the end turn SQLSTATE codes and server messages
 * into text for the operator.
 */
#include "store/server/Server.h"
#include "store/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>

#include <sys/stat.h>

namespace Server {

namespace {

Dsn g_current;
int g_connectionsMade = 0;
constexpr int MaxKeepDays = 3650;

QString stripBraces(const QString &v)
{
    if (v.size() >= 2 && v.startsWith(QLatin1Char('{')) && v.endsWith(QLatin1Char('}')))
        return v.mid(1, v.size() - 2).trimmed();
    return v;
}

} // namespace

QString dsnPath()
{
    return QDir(ProgramFolder::path()).filePath(QStringLiteral("data/data.dsn"));
}

// The attributes of one line: "KEY=value" pairs separated by ';', as in an ODBC
// connection text; a ';' inside braces belongs to the value.
static QList<std::pair<QString, QString>> attributes(const QString &line)
{
    QList<std::pair<QString, QString>> out;
    QString part;
    int depth = 0;
    auto take = [&out](const QString &p) {
        const int eq = p.indexOf(QLatin1Char('='));
        // Only the first '=' separates, so a value may hold more of them. A part without '=', or
        // with nothing before it, is dropped.
        if (eq > 0)
            out << std::pair{p.left(eq).trimmed().toUpper(), stripBraces(p.mid(eq + 1).trimmed())};
    };
    for (const QChar c : line) {
        if (c == QLatin1Char('{'))
            ++depth;
        else if (c == QLatin1Char('}'))
            depth = qMax(0, depth - 1);
        // "DRIVER={a;b};PORT=5432" is cut once, at the second ';': the first stands at depth 1 and
        // stays in the value, which stripBraces then makes "a;b".
        if (c == QLatin1Char(';') && depth == 0) {
            take(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last pair has no ';' after it, so the loop has not taken it yet.
    take(part);
    return out;
}

// Section names and keys are compared in capitals, so their case in the file does not matter. When
// a key comes twice in [ODBC], the later value wins. Lines that are neither a section nor a pair
// are passed over without complaint.
Dsn parseDsn(const QString &text)
{
    Dsn d;
    d.exists = true;
    QString section;
    QString driver;
    bool postgresAnywhere = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // trimmed does not take a byte order mark off, and with one in front a first line "[ODBC]"
        // would not be seen as a section.
        if (line.startsWith(QChar(0xfeff)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toUpper();
            continue;
        }
        for (const auto &[key, value] : attributes(line)) {
            // a password is refused wherever it stands
            if ((key == QLatin1String("PWD") || key == QLatin1String("PASSWORD")) && !value.isEmpty())
                d.carriesPassword = true;
            if (key == QLatin1String("DRIVER") && value.contains(QLatin1String("postgresql"), Qt::CaseInsensitive))
                postgresAnywhere = true;
            // the program's own settings, in a section that ODBC does not read
            if (section == QLatin1String("VANDREL") && key == QLatin1String("KEEPDAYS"))
                d.keepDays = value;
            if (section != QLatin1String("ODBC"))
                continue;
            if (key == QLatin1String("DRIVER"))
                driver = value;
            else if (key == QLatin1String("SERVER") || key == QLatin1String("SERVERNAME"))
                d.host = value;
            else if (key == QLatin1String("PORT"))
                d.port = value;
            else if (key == QLatin1String("DATABASE"))
                d.database = value;
            else if (key == QLatin1String("UID") || key == QLatin1String("USERNAME"))
                d.user = value;
            else if (key == QLatin1String("SSLMODE"))
                d.sslMode = value;
        }
    }
    d.postgres = driver.contains(QLatin1String("postgresql"), Qt::CaseInsensitive);
    d.hasDriver = !driver.isEmpty();
    // ODBC reads a file data source from its [ODBC] section's DRIVER only
    d.postgresUnreadable = postgresAnywhere && driver.isEmpty();
    return d;
}

// The text in one encoding, when every byte fits it and it holds no NUL, which no text has.
static std::optional<QString> decodedAs(const QByteArray &bytes, QStringDecoder &&decoder)
{
    // An encoding asked for by name, as GB18030 is, gives an invalid decoder when this Qt does not
    // offer it.
    if (!decoder.isValid())
        return std::nullopt;
    const QString text = decoder(bytes);
    if (decoder.hasError() || text.contains(QChar(0)))
        return std::nullopt;
    return text;
}

// Tries the surest evidence first: a byte order mark, then the absence of zero bytes, then where
// the zero bytes stand. UTF-8 goes before GB18030 because it is the stricter: Chinese text in GBK
// seldom passes as UTF-8, while UTF-8 bytes may well pass as GB18030 and come out as the wrong
// characters.
std::optional<QString> decodeDsn(const QByteArray &bytes)
{
    // the decoder drops the mark itself
    if (const auto marked = QStringConverter::encodingForData(bytes))
        return decodedAs(bytes, QStringDecoder(*marked));
    if (!bytes.contains('\0')) {
        if (auto text = decodedAs(bytes, QStringDecoder(QStringConverter::Utf8)))
            return text;
        // Notepad's "ANSI" on a Chinese Windows; GB18030 reads GBK and more
        return decodedAs(bytes, QStringDecoder("GB18030"));
    }
    // Without a mark: the keys are ASCII, so UTF-32 leaves three zero bytes beside each
    // of their characters and UTF-16 one, after it (LE) or before it (BE).
    // (Qt's UTF-32 decoder takes any four bytes: a character beyond U+10FFFF is looked for here.)
    const auto utf32 = [&bytes](bool littleEndian) {
        if (bytes.size() % 4 != 0)
            return false;
        for (qsizetype i = 0; i < bytes.size(); i += 4) {
            // Example, little-endian: "K" in UTF-32 is 4B 00 00 00, so top and plane are both 0
            // and it fits. "KE" in UTF-16 is 4B 00 45 00, where plane is 0x45, above 0x10, so it
            // does not.
            const uchar top = uchar(bytes[littleEndian ? i + 3 : i]);
            const uchar plane = uchar(bytes[littleEndian ? i + 2 : i + 1]);
            if (top != 0 || plane > 0x10)
                return false;
        }
        return true;
    };
    // UTF-32 has to be tried before the count below: its zero bytes would pass for UTF-16 there,
    // and the text would be refused for the NULs it then holds.
    if (utf32(true))
        return decodedAs(bytes, QStringDecoder(QStringConverter::Utf32LE));
    if (utf32(false))
        return decodedAs(bytes, QStringDecoder(QStringConverter::Utf32BE));
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    // "PORT" in UTF-16LE is 50 00 4F 00 52 00 54 00: four zeros at odd offsets and none at even
    // ones, so odd > even chooses LE. Chinese characters in the values seldom add zeros to either
    // side.
    qsizetype even = 0, odd = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\0')
            ++(i % 2 ? odd : even);
    if (odd == even)
        return std::nullopt;  // cannot be told apart
    return decodedAs(bytes, QStringDecoder(odd > even ? QStringConverter::Utf16LE : QStringConverter::Utf16BE));
}

// A missing file keeps the default Dsn, which refusal has no complaint about. A folder of that
// name or a file that cannot be opened counts as existing but unreadable, so it is not mistaken
// for a missing one.
Dsn readDsn(const QString &path)
{
    Dsn d;
    const QFileInfo info(path);
    if (!info.exists())
        return d;
    QFile f(path);
    if (!info.isFile() || !f.open(QIODevice::ReadOnly)) {
        d.exists = true;
        d.readable = false;
        return d;
    }
    const std::optional<QString> text = decodeDsn(f.readAll());
    if (!text) {
        d.exists = true;
        d.decoded = false;
        return d;
    }
    return parseDsn(*text);
}

// Empty means no complaint. The order matters: an unread or undecoded file never reached parseDsn,
// so its driver flags say nothing and its own cause must come first. postgresUnreadable comes
// before hasDriver because both hold when DRIVER stands outside [ODBC], and the first names the
// cause more exactly.
QString refusal(const Dsn &dsn)
{
    const QString file = QDir::toNativeSeparators(dsnPath());
    if (!dsn.exists)
        return QString();
    if (!dsn.readable)
        return QStringLiteral("无法读取数据源文件：%1").arg(file);
    if (!dsn.decoded)
        return QStringLiteral(
                   "数据源文件 %1 不能当作数据源读取：它不是 UTF-8、UTF-16、UTF-32 或 GBK 编码的文本。\n"
                   "程序不会改用本机的数据库文件。请把它另存为 UTF-8 编码的文本。")
            .arg(file);
    if (dsn.postgresUnreadable)
        return QStringLiteral(
                   "数据源文件 %1 写着 PostgreSQL，却不能当作数据源读取：其中没有 [ODBC] 这一节和它的 DRIVER。\n"
                   "程序不会改用本机的数据库文件。请在 DRIVER、SERVER 等各项之前加上一行 [ODBC]。")
            .arg(file);
    if (!dsn.hasDriver)
        return QStringLiteral(
                   "数据源文件 %1 不能当作数据源读取：其中没有 [ODBC] 这一节和它的 DRIVER。\n"
                   "程序不会改用本机的数据库文件。要连接服务器，请按 README 写好这个文件；要用本机的数据库文件，请删去它。")
            .arg(file);
    return QString();
}

// Both lists are filled even when the result is false. "a,b" with port "5432" gives 5432 twice;
// "a,b" with three ports gives false. An empty PORT splits into one empty entry, repeated for each
// host, and the callers read it as the default port.
bool hostsAndPorts(const Dsn &dsn, QStringList *hosts, QStringList *ports)
{
    *hosts = dsn.host.split(QLatin1Char(','));
    *ports = dsn.port.split(QLatin1Char(','));
    for (QString &h : *hosts)
        h = h.trimmed();
    for (QString &p : *ports)
        p = p.trimmed();
    if (ports->size() == 1)
        while (ports->size() < hosts->size())
            ports->append(ports->first());
    return ports->size() == hosts->size();
}

QString describe(const Dsn &dsn)
{
    QStringList hosts, ports;
    hostsAndPorts(dsn, &hosts, &ports);
    QStringList servers;
    // The result of hostsAndPorts is not looked at here, so there may be fewer ports than hosts;
    // the index check lets such a Dsn still be described.
    for (int i = 0; i < hosts.size(); ++i)
        servers << QStringLiteral("%1:%2").arg(hosts[i].isEmpty() ? DefaultHost : hosts[i],
                                              i < ports.size() && !ports[i].isEmpty() ? ports[i] : DefaultPort);
    // Without a database name the user's name stands in, as it does in libpq.
    return QStringLiteral("服务器 %1 上的数据库 %2")
        .arg(servers.join(QLatin1Char(',')), dsn.database.isEmpty() ? dsn.user : dsn.database);
}

// This text is also handed to the journal as the server's name, so the wording of describe is more
// than display: other words make another name for the same server.
QString place()
{
    return describe(g_current);
}

void setCurrent(const Dsn &dsn)
{
    g_current = dsn;
}

// An absent, non-numeric or out-of-range setting gives the default: 3650 is taken, 0 and 3651 are
// not. open turns bad values away with a message, but setCurrent stores a Dsn unchecked.
int keepDays()
{
    bool ok = false;
    const int days = g_current.keepDays.toInt(&ok);
    return ok && days > 0 && days <= MaxKeepDays ? days : DefaultKeepDays;
}

// Goes up in connectFailure for first connections and reconnections alike, so a higher number than
// before shows that a connection was made in between.
int connectionsMade()
{
    return g_connectionsMade;
}

static QString openFailure(const Dsn &dsn, const QString &connection);

Outcome open(const Dsn &dsn, const QString &connection)
{
    const QString failure = openFailure(dsn, connection);
    return failure.isEmpty() ? Outcome::success() : Outcome::failure(failure);
}

// Why the connection could not be opened; empty when it was.
static QString openFailure(const Dsn &dsn, const QString &connection)
{
    const QString file = QDir::toNativeSeparators(dsnPath());
    if (dsn.carriesPassword)
        return QStringLiteral(
                   "数据源文件里写着密码，程序不会用它连接：%1\n"
                   "密码不能明文留在这个文件里。请删去 PWD（或 PASSWORD）这一项，把密码放进 libpq 的密码文件"
                   "（~/.pgpass，或环境变量 PGPASSFILE 指定的文件，只许本人读写），一行写一个：主机:端口:数据库:用户:密码。")
            .arg(file);
    if (const QString refused = refusal(dsn); !refused.isEmpty())
        return refused;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        return QStringLiteral("数据源文件 %1 指向 PostgreSQL 服务器，但没有安装 Qt 的 PostgreSQL 驱动"
                              "（Debian：apt-get install libqt6sql6-psql）。")
            .arg(file);
    QStringList hosts, ports;
    if (!hostsAndPorts(dsn, &hosts, &ports))
        return QStringLiteral("数据源文件 %1 里 SERVER=%2 有 %3 台服务器，PORT=%4 却有 %5 个端口：端口要么写一个，要么每台服务器一个。")
            .arg(file, dsn.host)
            .arg(hosts.size())
            .arg(dsn.port)
            .arg(ports.size());
    // An empty PORT leaves the choice to the default. Once one is given each entry must be a
    // number, so "5432," for two servers is refused for its empty second entry.
    if (!dsn.port.isEmpty())
        for (const QString &p : ports) {
            bool ok = false;
            const int port = p.toInt(&ok);
            if (!ok || port <= 0 || port > 65535)
                return QStringLiteral("数据源文件 %1 里的端口 PORT=%2 不是一个端口号。").arg(file, dsn.port);
        }
    if (!dsn.keepDays.isEmpty()) {
        bool ok = false;
        const int days = dsn.keepDays.toInt(&ok);
        if (!ok || days <= 0 || days > MaxKeepDays)
            return QStringLiteral("数据源文件 %1 里的 KEEPDAYS=%2 不是天数（1 到 %3）。").arg(file, dsn.keepDays).arg(MaxKeepDays);
    }
    static const QStringList sslModes = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
    if (!dsn.sslMode.isEmpty() && !sslModes.contains(dsn.sslMode.toLower()))
        return QStringLiteral("数据源文件 %1 里的 SSLMODE=%2 不认识（可用：%3）。").arg(file, dsn.sslMode, sslModes.join(QLatin1Char(' ')));

    // Declared outside the block so that it outlives db: removeDatabase below must not run while a
    // QSqlDatabase for that name is still in scope.
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(hosts.join(QLatin1Char(',')));
        // setPort takes a single number. One PORT for three servers has been repeated by
        // hostsAndPorts, so ports.size() is 3 and the list goes into the options below instead.
        if (!dsn.port.isEmpty() && ports.size() == 1)
            db.setPort(ports.first().toInt());
        db.setDatabaseName(dsn.database);
        db.setUserName(dsn.user);
        // no password: libpq reads it from its password file, or the server needs none.
        // Keepalives and tcp_user_timeout end a connection whose network path has died;
        // a server that is there but does not answer is the round-trip deadline's.
        QString options = QStringLiteral("connect_timeout=%1;application_name=vandrel;keepalives=1;"
                                         "keepalives_idle=30;keepalives_interval=10;keepalives_count=3;"
                                         "tcp_user_timeout=60000")
                              .arg(ConnectTimeoutSeconds);
        if (!dsn.sslMode.isEmpty())
            options += QStringLiteral(";sslmode=") + dsn.sslMode.toLower();
        // several servers (a primary and its standbys): the one that takes writes, whichever it is now
        if (hosts.size() > 1) {
            if (!dsn.port.isEmpty())
                options += QStringLiteral(";port=") + ports.join(QLatin1Char(','));
            options += QStringLiteral(";target_session_attrs=read-write");
        }
        db.setConnectOptions(options);
        failure = connect(db, dsn).message;
        if (!failure.isEmpty())
            failure += QStringLiteral("\n（数据源文件：%1）").arg(file);
    }
    // A failed attempt gives the connection name up; after a success it stays registered for the
    // caller to use.
    if (!failure.isEmpty())
        QSqlDatabase::removeDatabase(connection);
    return failure;
}

// libpq passes over a password file that its group or others may use, and says so only
// on standard error: the operator is told that cause and its mend. Empty when the file is
// missing or private.
static QString exposedPasswordFile()
{
    // PGPASSFILE replaces the file in the home folder, as it does for libpq, so only the file
    // libpq would use is examined.
    const QString path = qEnvironmentVariableIsEmpty("PGPASSFILE")
        ? QDir::home().filePath(QStringLiteral(".pgpass"))
        : qEnvironmentVariable("PGPASSFILE");
    struct stat st;
    // 077 covers the bits of group and others: mode 0600 leaves 0 and is private, 0640 leaves 040
    // and is reported.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & 077))
        return QString();
    return QStringLiteral("\n密码文件 %1 的权限是 %2，同组或其他用户也能读写它，libpq 因此不用它，也就没有密码。"
                          "请让它只许本人读写：chmod 600 %1")
        .arg(QDir::toNativeSeparators(path))
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

static QString connectFailure(QSqlDatabase &db, const Dsn &dsn);

Outcome connect(QSqlDatabase &db, const Dsn &dsn)
{
    const QString failure = connectFailure(db, dsn);
    return failure.isEmpty() ? Outcome::success() : Outcome::failure(failure);
}

// db must already carry its host, port, database and options; dsn supplies the user and the
// wording of failures. An empty result means the connection is open and its lock timeout set.
static QString connectFailure(QSqlDatabase &db, const Dsn &dsn)
{
    if (!db.open(dsn.user, QString())) {
        const QString why = db.lastError().databaseText().isEmpty() ? db.lastError().text()
                                                                      : db.lastError().databaseText();
        QString failure = QStringLiteral("无法连接%1（用户 %2）：\n%3").arg(describe(dsn), dsn.user, why.trimmed());
        // Only a failure whose text speaks of a password gets the advice on the password file; one
        // such as an unreachable host ends here.
        if (!why.contains(QLatin1String("password"), Qt::CaseInsensitive))
            return failure;
        const QString exposed = exposedPasswordFile();
        if (!exposed.isEmpty()) {
            failure += exposed;
        } else {
            QStringList hosts, ports, lines;
            hostsAndPorts(dsn, &hosts, &ports);
            // ports[i] needs as many ports as hosts; openFailure refuses a Dsn where they differ
            // before it connects.
            for (int i = 0; i < hosts.size(); ++i)
                lines << QStringLiteral("%1:%2:%3:%4:密码")
                             .arg(hosts[i].isEmpty() ? DefaultHost : hosts[i], ports[i].isEmpty() ? DefaultPort : ports[i],
                                  dsn.database.isEmpty() ? dsn.user : dsn.database, dsn.user);
            failure += QStringLiteral("\n密码从 libpq 的密码文件读取（~/.pgpass，或环境变量 PGPASSFILE 指定的文件），"
                                      "请检查其中%1")
                           .arg(lines.size() > 1 ? QStringLiteral("这几行：\n") + lines.join(QLatin1Char('\n'))
                                                 : QStringLiteral("这一行：") + lines.first());
        }
        return failure;
    }
    ++g_connectionsMade;
    // lock_timeout belongs to the session, so it is set again on every new connection; reconnect
    // gets it by coming through here too.
    QSqlQuery q(db);
    // a row held by another counter's unfinished change is waited for, not forever
    if (!q.exec(QStringLiteral("set lock_timeout = %1").arg(Engine::lockWaitMs())))
        return QStringLiteral("无法设置%1的连接：%2").arg(describe(dsn), plainMessage(q.lastError().databaseText()));
    return QString();
}

// db keeps the host, port and options it was opened with. Storing another Dsn with setCurrent
// therefore changes the user and the messages here, not the server that is reached.
Outcome reconnect(QSqlDatabase &db)
{
    db.close();
    return connect(db, g_current);
}

// Class 08 holds the connection exceptions, such as 08006. 57P01 and 57P02 are sessions ended by a
// shutdown or a crash, 57P03 a server not yet taking connections. Other codes of class 57, such as
// a cancelled query (57014), leave the connection usable and do not count.
bool lostState(const QString &state)
{
    return state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") || state == QLatin1String("57P02")
        || state == QLatin1String("57P03");
}

QString tryAgain()
{
    return QStringLiteral("请检查网络和服务器，然后再做一次：下一次操作时程序会自己重新连接。");
}

// Empty for a state without a wording of its own, so the caller must have another text ready.
// access matters for a full disk only, which can stop a read as well as a write.
QString explainState(const QString &state, const QString &where, Access access)
{
    if (state == QLatin1String("42P01") || state == QLatin1String("42703"))
        return QStringLiteral("数据库里缺少这个窗口需要的表或列：%1").arg(where);
    if (state == QLatin1String("25006"))
        return QStringLiteral("数据库是只读的，这次修改不能保存：%1").arg(where);
    if (state == QLatin1String("53100"))  // a read's sort or hash spilling to disk, or a write
        return access == Access::Read ? QStringLiteral("数据库服务器的磁盘已满，这次没能读出数据：%1").arg(where)
                                      : QStringLiteral("数据库服务器的磁盘已满，这次修改不能保存：%1").arg(where);
    if (state == QLatin1String("53300"))
        return QStringLiteral("数据库服务器的连接数已满，请稍后再试：%1").arg(where);
    if (lostState(state))
        return QStringLiteral("与数据库服务器的连接断开了，这次操作没有完成：%1\n%2").arg(where, tryAgain());
    // A lock not had in time (55P03, which lock_timeout raises), a serialization failure and a
    // deadlock: all three can succeed when simply done again.
    if (state == QLatin1String("55P03") || state == QLatin1String("40001") || state == QLatin1String("40P01"))
        return QStringLiteral("另一个柜台正在修改同样的记录，这次操作没有完成，请再试一次：%1").arg(where);
    if (state == QLatin1String("42501"))
        return QStringLiteral("数据库用户没有做这件事的权限：%1").arg(where);
    return QString();
}

// "ERROR:  text" without "ERROR:" and the blanks after it; FATAL and PANIC alike.
static QString withoutSeverity(const QString &line)
{
    for (const char *severity : {"ERROR:", "FATAL:", "PANIC:"}) {
        const QLatin1String s(severity);
        if (line.startsWith(s) && line.size() > s.size() && line[s.size()].isSpace())
            return line.mid(s.size()).trimmed();
    }
    return line;
}

QString plainMessage(const QString &databaseText)
{
    const QStringList lines = databaseText.trimmed().split(QLatin1Char('\n'));
    QStringList kept;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (i == 0)
            kept << withoutSeverity(line);
        else if (line.startsWith(QLatin1String("DETAIL:")) || line.startsWith(QLatin1String("HINT:")))
            kept << line;
    }
    return kept.join(QLatin1Char('\n')).trimmed();
}

} // namespace Server
