#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A print service of the test's own (scripts/cups-test-server.sh): cupsd on a socket in a
// temporary folder, PDF queues whose files land in out/<queue>/ there. The program and the
// test reach it through CUPS_SERVER. Stopped when the object goes.
class CupsServer
{
public:
    CupsServer();
    ~CupsServer();

    // Starts it (again, in the same folder: the queues stay); empty, or why it cannot run
    // here (the script's exit 77), or what went wrong.
    QString start();
    bool started() const { return m_started; }
    bool cannotRunHere() const { return m_cannot; }
    // Stops cupsd; start() brings it back with its queues. The object's end stops it for good.
    void halt();
    // SIGSTOP and SIGCONT of cupsd: a service that hangs.
    void freeze();
    void thaw();

    // Adds a PDF queue: empty, or what went wrong.
    QString addPdfQueue(const QString &queue);
    // Runs one of the service's commands (cupsreject, lpadmin, ...) against it; true on exit 0.
    bool run(const QString &program, const QStringList &arguments) const;

    QString socket() const { return m_dir.filePath(QStringLiteral("cups.sock")); }
    QString outFolder(const QString &queue) const;
    // The PDF files the queue has put out so far.
    QStringList outFiles(const QString &queue) const;
    struct Job {
        QString title;
        int copies = 1;
    };
    // Every job the queue has had, oldest first.
    QList<Job> jobs(const QString &queue) const;

private:
    void stop(const QString &how);
    QString script(const QStringList &arguments, int *exitCode) const;
    long pid() const;

    QTemporaryDir m_dir;
    bool m_started = false;
    bool m_cannot = false;
};
