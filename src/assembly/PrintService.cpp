#include "assembly/PrintService.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <cups/cups.h>

#include <atomic>
#include <cerrno>

struct PrintSubmission::Shared {
    QMutex mutex;
    PrintOutcome outcome;         // under mutex, complete once the thread ends
    std::atomic<int> job{0};      // set as soon as the service made the job
    std::atomic<bool> timedOut{false};
};

namespace {

int cutWait(http_t *, void *data)
{
    static_cast<std::atomic<bool> *>(data)->store(true);
    return 0;  // give up the wait
}

struct Connection {
    http_t *http = nullptr;
    ~Connection() { if (http) httpClose(http); }
};

struct Dest {
    cups_dest_t *dest = nullptr;
    ~Dest() { if (dest) cupsFreeDests(1, dest); }
    QByteArray option(const char *name) const
    {
        return QByteArray(cupsGetOption(name, dest->num_options, dest->options));
    }
};

PrintOutcome::Kind refusal(ipp_status_t status)
{
    switch (status) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
        return PrintOutcome::Rejecting;
    case IPP_STATUS_ERROR_NOT_FOUND:
        return PrintOutcome::NotFound;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        return PrintOutcome::ServiceDown;
    default:
        return PrintOutcome::Refused;
    }
}

PrintOutcome submit(const PrintRequest &request, std::atomic<int> &jobMade, std::atomic<bool> &timedOut)
{
    PrintOutcome out;
    out.printer = request.queue;
    auto failed = [&](PrintOutcome::Kind kind) {
        out.kind = timedOut ? (out.job ? PrintOutcome::MaybeSent : PrintOutcome::NoAnswer) : kind;
        if (out.kind == PrintOutcome::Refused)
            out.reason = QString::fromUtf8(cupsLastErrorString());
        return out;
    };

    Connection c;
    QElapsedTimer connecting;
    connecting.start();
    c.http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                          PrintSubmission::WaitSeconds * 1000, nullptr);
    if (!c.http) {
        const bool late = errno == ETIMEDOUT || connecting.elapsed() >= PrintSubmission::WaitSeconds * 1000;
        out.kind = late ? PrintOutcome::NoAnswer : PrintOutcome::ServiceDown;
        return out;
    }
    httpSetTimeout(c.http, PrintSubmission::WaitSeconds, cutWait, &timedOut);

    const QByteArray queue = request.queue.toUtf8();
    Dest d;
    d.dest = cupsGetNamedDest(c.http, queue.isEmpty() ? nullptr : queue.constData(), nullptr);
    if (!d.dest) {
        if (request.pdf.isEmpty() && !timedOut) {
            out.kind = PrintOutcome::Taken;  // it answered, and that was the question
            return out;
        }
        const ipp_status_t status = cupsLastError();
        if (queue.isEmpty() && (status == IPP_STATUS_OK || status == IPP_STATUS_ERROR_NOT_FOUND))
            return failed(PrintOutcome::NoPrinter);
        return failed(status == IPP_STATUS_OK ? PrintOutcome::NotFound : refusal(status));
    }
    out.printer = QString::fromUtf8(d.dest->name);
    if (request.pdf.isEmpty()) {
        out.kind = PrintOutcome::Taken;
        return out;
    }
    if (d.option("printer-is-accepting-jobs") == "false")
        return failed(PrintOutcome::Rejecting);

    cups_option_t *options = nullptr;
    int count = 0;
    if (request.copies > 1)
        count = cupsAddOption("copies", QByteArray::number(request.copies).constData(), count, &options);
    if (!request.media.isEmpty())
        count = cupsAddOption("media", request.media.toUtf8().constData(), count, &options);
    const int job = cupsCreateJob(c.http, d.dest->name, request.title.toUtf8().constData(), count, options);
    cupsFreeOptions(count, options);
    if (job <= 0)
        return failed(refusal(cupsLastError()));
    out.job = job;
    jobMade = job;

    bool sent = cupsStartDocument(c.http, d.dest->name, job, request.title.toUtf8().constData(), CUPS_FORMAT_PDF, 1)
        == HTTP_STATUS_CONTINUE;
    for (qsizetype at = 0; sent && at < request.pdf.size(); at += 65536) {
        const size_t length = size_t(qMin<qsizetype>(65536, request.pdf.size() - at));
        sent = cupsWriteRequestData(c.http, request.pdf.constData() + at, length) == HTTP_STATUS_CONTINUE;
    }
    const ipp_status_t finished = cupsFinishDocument(c.http, d.dest->name);
    if (!sent || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
        const ipp_status_t status = sent ? finished : cupsLastError();
        if (!timedOut)
            cupsCancelJob2(c.http, d.dest->name, job, 0);  // nothing half-made left in the queue
        return failed(refusal(status));
    }

    // taken; a paused queue holds it until someone resumes the queue
    out.kind = PrintOutcome::Taken;
    Dest now;
    now.dest = cupsGetNamedDest(c.http, d.dest->name, nullptr);
    if (now.dest && now.option("printer-state") == QByteArray::number(int(IPP_PSTATE_STOPPED)))
        out.kind = PrintOutcome::Waiting;
    return out;
}

} // namespace

PrintSubmission::PrintSubmission(const PrintRequest &request, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    static const int registered = qRegisterMetaType<PrintOutcome>();
    Q_UNUSED(registered);
    std::shared_ptr<Shared> shared = m_shared;
    QThread *thread = QThread::create([shared, request] {
        const PrintOutcome outcome = submit(request, shared->job, shared->timedOut);
        QMutexLocker lock(&shared->mutex);
        shared->outcome = outcome;
    });
    thread->setObjectName(QStringLiteral("print job"));
    connect(thread, &QThread::finished, this, &PrintSubmission::finish);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // a wait the thread's own cuts miss (a name lookup, say) must not hold the operator
    QTimer::singleShot(AnswerSeconds * 1000, this, [this, queue = request.queue] {
        if (m_reported)
            return;
        m_reported = true;
        PrintOutcome late;
        late.printer = queue;
        late.job = m_shared->job;
        late.kind = late.job ? PrintOutcome::MaybeSent : PrintOutcome::NoAnswer;
        emit done(late);
    });
    thread->start();
}

void PrintSubmission::finish()
{
    if (m_reported)
        return;
    m_reported = true;
    PrintOutcome outcome;
    {
        QMutexLocker lock(&m_shared->mutex);
        outcome = m_shared->outcome;
    }
    emit done(outcome);
}
