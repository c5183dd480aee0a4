#include "support/CupsServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cups/cups.h>

#include <csignal>

CupsServer::CupsServer()
    : m_dir(QDir::tempPath() + QStringLiteral("/vandrel-cups.XXXXXX"))
{
}

CupsServer::~CupsServer()
{
    stop();
}

QString CupsServer::script(const QStringList &arguments, int *exitCode) const
{
    QProcess p;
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
    m_cannot = code == 77;
    m_started = code == 0;
    if (!m_started)
        return said.isEmpty() ? QStringLiteral("cups-test-server.sh start: exit %1").arg(code) : said;
    qputenv("CUPS_SERVER", socket().toLocal8Bit());
    cupsSetServer(nullptr);  // this thread's libcups reads CUPS_SERVER again
    return QString();
}

void CupsServer::stop()
{
    if (!m_started)
        return;
    int code = 0;
    script({QStringLiteral("stop"), m_dir.path()}, &code);
    m_started = false;
}

long CupsServer::pid() const
{
    QFile f(m_dir.filePath(QStringLiteral("pid")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLong() : 0;
}

void CupsServer::freeze()
{
    if (const long p = pid())
        ::kill(pid_t(p), SIGSTOP);
}

void CupsServer::thaw()
{
    if (const long p = pid())
        ::kill(pid_t(p), SIGCONT);
}

bool CupsServer::addPdfQueue(const QString &queue)
{
    int code = 0;
    script({QStringLiteral("add"), m_dir.path(), queue}, &code);
    return code == 0;
}

bool CupsServer::run(const QString &program, const QStringList &arguments) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), socket());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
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

QStringList CupsServer::jobTitles(const QString &queue) const
{
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    QStringList titles;
    for (int i = count - 1; i >= 0; --i)  // the service lists the newest first
        titles << QString::fromUtf8(jobs[i].title);
    cupsFreeJobs(count, jobs);
    return titles;
}
