/*
 * Runs a private cupsd through a shell script and asks it for its jobs over IPP. The script
 * starts, halts and stops the service and adds queues; what the two share is the temporary folder,
 * where the socket, the pid file and the out/ folders are found. start() has to succeed before
 * jobs() is called, because jobs() uses libcups' default server, which start() points at the
 * socket. run() needs no such setting, as it hands the socket to its child itself.
 */
#include "support/CupsServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cups/cups.h>

#include <algorithm>
#include <csignal>

CupsServer::CupsServer()
    : m_dir(QDir::tempPath() + QStringLiteral("/vandrel-cups.XXXXXX"))
{
}

CupsServer::~CupsServer()
{
    // The body runs before the members go, so the folder is still there for the script; m_dir
    // removes it afterwards.
    stop(QStringLiteral("stop"));
}

QString CupsServer::script(const QStringList &arguments, int *exitCode) const
{
    QProcess p;
    // One stream for both outputs, so the text returned holds the script's error messages too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VANDREL_SOURCE_DIR "/scripts/cups-test-server.sh"), arguments);
    p.waitForFinished(60000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll()).trimmed();
}

QString CupsServer::start()
{
    int code = 0;
    const QString said = script({QStringLiteral("start"), m_dir.path()}, &code);
    // Exit 77 gives cannotRunHere() true and started() false; exit 1 gives false for both. Either
    // way start() returns a text that isn't empty.
    m_cannot = code == 77;
    m_started = code == 0;
    if (!m_started)
        return said.isEmpty() ? QStringLiteral("cups-test-server.sh start: exit %1").arg(code) : said;
    qputenv("CUPS_SERVER", socket().toLocal8Bit());
    cupsSetServer(nullptr);  // this thread's libcups reads CUPS_SERVER again
    return QString();
}

void CupsServer::halt()
{
    stop(QStringLiteral("halt"));
}

void CupsServer::stop(const QString &how)
{
    int code = 0;
    script({how, m_dir.path()}, &code);
    m_started = false;
}

long CupsServer::pid() const
{
    // Read anew on each call, since a restarted cupsd has another pid. Without a readable number
    // the result is 0.
    QFile f(m_dir.filePath(QStringLiteral("pid")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLong() : 0;
}

void CupsServer::freeze()
{
    // A pid of 0 must not reach kill(): it would signal the caller's whole process group and stop
    // the test itself.
    if (const long p = pid())
        ::kill(pid_t(p), SIGSTOP);
}

void CupsServer::thaw()
{
    if (const long p = pid())
        ::kill(pid_t(p), SIGCONT);
}

QString CupsServer::addPdfQueue(const QString &queue)
{
    int code = 0;
    const QString said = script({QStringLiteral("add"), m_dir.path(), queue}, &code);
    return code == 0 ? QString() : QStringLiteral("exit %1: %2").arg(code).arg(said);
}

bool CupsServer::run(const QString &program, const QStringList &arguments) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), socket());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    // A command that doesn't start or takes over 30 seconds counts as failed; its exit code is
    // looked at only once it has ended.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString CupsServer::outFolder(const QString &queue) const
{
    return m_dir.filePath(QStringLiteral("out/") + queue);
}

QStringList CupsServer::outFiles(const QString &queue) const
{
    QStringList out;
    const QDir dir(outFolder(queue));
    for (const QString &name : dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

QList<CupsServer::Job> CupsServer::jobs(const QString &queue) const
{
    // Encodes characters of the queue name that a URI can't hold. The host in it only names the
    // printer; the connection goes to the default server.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.toUtf8().constData());
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    // the job's name is shown to its owner only
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // Without this IPP lists only the jobs not yet completed.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char *const wanted[] = {"job-id", "job-name", "copies"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    // Frees the request as well. A null response skips the loop and gives an empty list.
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    QList<Job> out;
    bool newJob = true;
    // The response is one flat run of attributes, with a nameless one between jobs. So job-name A,
    // copies 2, separator, job-name B gives (A, 2) and (B, 1), the copies of B keeping their
    // default.
    for (ipp_attribute_t *a = response ? ippFirstAttribute(response) : nullptr; a; a = ippNextAttribute(response)) {
        if (!ippGetName(a) || ippGetGroupTag(a) != IPP_TAG_JOB) {
            newJob = true;  // between two jobs
            continue;
        }
        if (newJob)
            out.append(Job());
        newJob = false;
        const QByteArray name = ippGetName(a);
        if (name == "job-name")
            out.last().title = QString::fromUtf8(ippGetString(a, 0, nullptr));
        else if (name == "copies")
            out.last().copies = ippGetInteger(a, 0);
    }
    ippDelete(response);
    std::reverse(out.begin(), out.end());  // the service lists the newest first
    return out;
}
