/*
 * Sends a PDF to the CUPS service from a worker thread and reports the result once on the creating
 * thread. submit() does the work in order: connect, settle on a queue, check it, create the job,
 * send the document, then look whether the queue is paused. The thread's end and a timer race to
 * report, and m_reported lets only the first through. Both sides share a Shared block: the worker
 * publishes the job number there, and the cut flag, once set, stays set and stops further
 * requests. The block is jointly owned, so the thread may outlive the PrintSubmission.
 */
#include "assembly/PrintService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QTimer>

#include <cups/cups.h>

#include <atomic>
#include <cerrno>

// The timer reads job and sets cut while the thread is still at work, so these two are atomic and
// need no mutex.
struct PrintSubmission::Shared {
    QMutex mutex;
    PrintOutcome outcome;         // under mutex, complete once the thread ends
    std::atomic<int> job{0};      // set as soon as the service made the job
    std::atomic<bool> cut{false};  // a wait was cut, or the answer was given up: do nothing more
};

namespace {

// Only the service's plain requests on a connection of our own: the library's conveniences
// (finding a queue, making a job) go on waiting on a connection of their own after a cut.
struct Connection {
    // Owned, and closed by the destructor; cut only points into the Shared block, which the thread
    // keeps alive.
    http_t *http = nullptr;
    std::atomic<bool> *cut = nullptr;
    ~Connection() { if (http) httpClose(http); }

    // Sends the request; the answer, or null when none came (cut) or the connection failed.
    ipp_t *ask(ipp_t *request, const QByteArray &resource) const
    {
        // The request is used up either way: deleted here, or by cupsDoRequest. Callers must not
        // touch it afterwards.
        if (*cut) {
            ippDelete(request);
            return nullptr;
        }
        return cupsDoRequest(http, request, resource.constData());
    }
};

// The library calls this when a read or write has waited for the time given to httpSetTimeout.
int cutWait(http_t *, void *data)
{
    static_cast<std::atomic<bool> *>(data)->store(true);
    return 0;  // give up the wait, and everything after it
}

// The assembling call escapes the queue's name, so a space becomes %20.
QByteArray printerUri(const QByteArray &queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     queue.constData());
    return QByteArray(uri);
}

// An empty queue leaves out printer-uri, as the question for the default queue needs. The caller
// owns the result until it is passed to ask(), which takes it over.
ipp_t *newRequest(ipp_op_t op, const QByteArray &queue)
{
    ipp_t *r = ippNewRequest(op);
    if (!queue.isEmpty())
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(queue).constData());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return r;
}

// Owns the response, and cannot be copied, so it is freed once. A null response is allowed:
// status() then falls back on the library's last error, and the readers return their substitute
// values.
struct Answer {
    ipp_t *response = nullptr;
    explicit Answer(ipp_t *r) : response(r) {}
    ~Answer() { ippDelete(response); }
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;
    ipp_status_t status() const { return response ? ippGetStatusCode(response) : cupsLastError(); }
    // OK_EVENTS_COMPLETE is the highest of IPP's success codes, so success with remarks passes
    // too. The response is tested as well, because the last error alone proves no answer.
    bool ok() const { return response && status() <= IPP_STATUS_OK_EVENTS_COMPLETE; }
    QByteArray text(const char *name) const
    {
        ipp_attribute_t *a = response ? ippFindAttribute(response, name, IPP_TAG_ZERO) : nullptr;
        return a ? QByteArray(ippGetString(a, 0, nullptr)) : QByteArray();
    }
    int number(const char *name, int otherwise = 0) const
    {
        ipp_attribute_t *a = response ? ippFindAttribute(response, name, IPP_TAG_ZERO) : nullptr;
        return a ? ippGetInteger(a, 0) : otherwise;
    }
    bool flag(const char *name, bool otherwise) const
    {
        ipp_attribute_t *a = response ? ippFindAttribute(response, name, IPP_TAG_BOOLEAN) : nullptr;
        return a ? ippGetBoolean(a, 0) != 0 : otherwise;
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

// The "Default" line of an lpoptions file (lpoptions -d), without its instance.
QByteArray lpoptionsDefault(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // A later Default line replaces an earlier one. "Default front/duplex media=A4" gives "front";
    // a file that can't be opened gives an empty name.
    QByteArray found;
    while (!file.atEnd()) {
        const QList<QByteArray> words = file.readLine().simplified().split(' ');
        if (words.size() >= 2 && words[0].compare("Default", Qt::CaseInsensitive) == 0)
            found = words[1];
    }
    return found.left(found.indexOf('/') < 0 ? found.size() : found.indexOf('/'));
}

// The queue a print without a chosen one goes to, as the service's own commands pick it:
// LPDEST, PRINTER, the user's and the system's lpoptions, the service's default.
QByteArray defaultQueue(const Connection &c, ipp_status_t *status)
{
    // The first source with a name wins, and a PRINTER of "lp" is passed over. The service is
    // asked only when all of them are empty; otherwise *status keeps the caller's value.
    QByteArray v = qgetenv("LPDEST");
    if (v.isEmpty() && qgetenv("PRINTER") != "lp")
        v = qgetenv("PRINTER");
    if (v.isEmpty())
        v = lpoptionsDefault(QDir::homePath() + QStringLiteral("/.cups/lpoptions"));
    if (v.isEmpty())
        v = lpoptionsDefault(QStringLiteral("/etc/cups/lpoptions"));
    // The environment variables may carry an instance too: "front/duplex" becomes "front".
    if (!v.isEmpty())
        return v.left(v.indexOf('/') < 0 ? v.size() : v.indexOf('/'));
    Answer a(c.ask(newRequest(IPP_OP_CUPS_GET_DEFAULT, {}), "/"));
    *status = a.status();
    return a.ok() ? a.text("printer-name") : QByteArray();
}

PrintOutcome submit(const PrintRequest &request, std::atomic<int> &jobMade, std::atomic<bool> &cut)
{
    PrintOutcome out;
    out.printer = request.queue;
    // After a cut the status means nothing, so the job number decides: with one the sheet may
    // still print, without one it is NoAnswer. If nothing was cut, the status picks the kind.
    auto failed = [&](ipp_status_t status) {
        out.kind = cut ? (out.job ? PrintOutcome::MaybeSent : PrintOutcome::NoAnswer) : refusal(status);
        if (out.kind == PrintOutcome::Refused)
            out.reason = QString::fromUtf8(cupsLastErrorString());
        return out;
    };

    Connection c;
    c.cut = &cut;
    QElapsedTimer connecting;
    connecting.start();
    c.http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                          PrintSubmission::WaitSeconds * 1000, nullptr);
    if (!c.http) {
        // Separates silence from absence: a connection refused after 2 ms means ServiceDown, one
        // given up after 3,000 ms means NoAnswer.
        const bool late = errno == ETIMEDOUT || connecting.elapsed() >= PrintSubmission::WaitSeconds * 1000;
        out.kind = late ? PrintOutcome::NoAnswer : PrintOutcome::ServiceDown;
        return out;
    }
    // Limits each single wait, not their sum; several slow answers can still add up, which the
    // timer in the constructor covers.
    httpSetTimeout(c.http, PrintSubmission::WaitSeconds, cutWait, &cut);

    QByteArray queue = request.queue.toUtf8();
    if (queue.isEmpty()) {
        ipp_status_t status = IPP_STATUS_OK;
        queue = defaultQueue(c, &status);
        if (cut)
            return failed(status);
        if (request.pdf.isEmpty()) {
            out.kind = PrintOutcome::Taken;  // it answered, and that was the question
            return out;
        }
        if (queue.isEmpty()) {
            // Both statuses mean that the service answered but has no default queue; any other is
            // a real failure.
            if (status == IPP_STATUS_OK || status == IPP_STATUS_ERROR_NOT_FOUND) {
                out.kind = PrintOutcome::NoPrinter;
                return out;
            }
            return failed(status);
        }
        out.printer = QString::fromUtf8(queue);
    }

    // The count of 3 passed below must match this list.
    static const char *const wanted[] = {"printer-name", "printer-state", "printer-is-accepting-jobs"};
    auto printerAttributes = [&] {
        ipp_t *r = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
        ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
        return c.ask(r, "/");
    };
    {
        Answer printer(printerAttributes());
        if (!printer.ok())
            return failed(printer.status());
        if (request.pdf.isEmpty()) {
            out.kind = PrintOutcome::Taken;
            return out;
        }
        // A missing attribute counts as accepting. The status is given by hand, because the answer
        // itself was a success.
        if (!printer.flag("printer-is-accepting-jobs", true))
            return failed(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS);
    }

    const QByteArray resource = "/printers/" + queue;
    const QByteArray title = request.title.toUtf8();
    {
        // Creating the job apart from sending the document yields its number before any of the PDF
        // goes out, so a later cut can be told as MaybeSent.
        ipp_t *create = newRequest(IPP_OP_CREATE_JOB, queue);
        ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.constData());
        cups_option_t *options = nullptr;
        int count = 0;
        if (request.copies > 1)
            count = cupsAddOption("copies", QByteArray::number(request.copies).constData(), count, &options);
        if (!request.media.isEmpty())
            count = cupsAddOption("media", request.media.toUtf8().constData(), count, &options);
        // The options are copied into the request, so the list can be freed right after.
        cupsEncodeOptions2(create, count, options, IPP_TAG_JOB);
        cupsFreeOptions(count, options);
        Answer made(c.ask(create, resource));
        // A missing job-id reads as 0 and is treated as a failure.
        if (!made.ok() || made.number("job-id") <= 0)
            return failed(made.status());
        out.job = made.number("job-id");
        // Published at once, so that the timer can report the number while the document is still
        // being sent.
        jobMade = out.job;
    }

    ipp_t *send = newRequest(IPP_OP_SEND_DOCUMENT, queue);
    ippAddInteger(send, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", out.job);
    ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, title.constData());
    ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, CUPS_FORMAT_PDF);
    ippAddBoolean(send, IPP_TAG_OPERATION, "last-document", 1);
    // chunked: the service cannot answer before the last chunk, which cupsGetResponse ends
    bool sent = !cut && cupsSendRequest(c.http, send, resource.constData(), CUPS_LENGTH_VARIABLE)
        == HTTP_STATUS_CONTINUE;
    // Unlike cupsDoRequest, cupsSendRequest leaves the request to its caller.
    ippDelete(send);
    // A PDF of 150,000 bytes goes out as 65,536, 65,536 and 18,928. The cut flag is tested before
    // each piece, so giving up also stops a transfer halfway.
    for (qsizetype at = 0; sent && at < request.pdf.size(); at += 65536) {
        const size_t length = size_t(qMin<qsizetype>(65536, request.pdf.size() - at));
        sent = !cut && cupsWriteRequestData(c.http, request.pdf.constData() + at, length) == HTTP_STATUS_CONTINUE;
    }
    Answer taken(sent && !cut ? cupsGetResponse(c.http, resource.constData()) : nullptr);
    if (!taken.ok()) {
        // Read before the cancel request, which would replace the library's last error.
        const ipp_status_t status = taken.status();
        if (!cut) {
            // nothing half-made left in the queue
            ipp_t *cancel = newRequest(IPP_OP_CANCEL_JOB, queue);
            ippAddInteger(cancel, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", out.job);
            ippDelete(c.ask(cancel, resource));
        }
        return failed(status);
    }

    // taken; a paused queue holds it until someone resumes the queue
    out.kind = PrintOutcome::Taken;
    // This second look only refines the result: if it fails, the job still counts as Taken.
    Answer now(printerAttributes());
    if (now.ok() && now.number("printer-state") == IPP_PSTATE_STOPPED)
        out.kind = PrintOutcome::Waiting;
    return out;
}

} // namespace

PrintSubmission::PrintSubmission(const PrintRequest &request, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    static const int registered = qRegisterMetaType<PrintOutcome>();
    Q_UNUSED(registered);
    // The thread captures the block and a copy of the request, never this, since the object may be
    // deleted while a call still blocks.
    std::shared_ptr<Shared> shared = m_shared;
    QThread *thread = QThread::create([shared, request] {
        const PrintOutcome outcome = submit(request, shared->job, shared->cut);
        // Locked only to store the result; holding it during submit() would make a reader wait for
        // the service.
        QMutexLocker lock(&shared->mutex);
        shared->outcome = outcome;
    });
    thread->setObjectName(QStringLiteral("print job"));
    connect(thread, &QThread::finished, this, &PrintSubmission::finish);
    // The thread has no parent and deletes itself, so destroying the PrintSubmission does not
    // destroy a running thread.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // a wait the thread's own cuts miss (a name lookup, say) must not hold the operator
    QTimer::singleShot(AnswerSeconds * 1000, this, [this, queue = request.queue] {
        if (m_reported)
            return;
        m_reported = true;
        m_shared->cut = true;  // told as not printed: the thread must not print it later
        PrintOutcome late;
        late.printer = queue;
        late.job = m_shared->job;
        late.kind = late.job ? PrintOutcome::MaybeSent : PrintOutcome::NoAnswer;
        emit done(late);
    });
    // Started last, when the connections are in place, so its end cannot be missed.
    thread->start();
}

void PrintSubmission::finish()
{
    // The timer has already reported, so the thread's late result is dropped. m_reported is used
    // only on the creating thread and needs no lock.
    if (m_reported)
        return;
    m_reported = true;
    PrintOutcome outcome;
    {
        // The lock ends with this block, so slots of done() do not run under it.
        QMutexLocker lock(&m_shared->mutex);
        outcome = m_shared->outcome;
    }
    emit done(outcome);
}
