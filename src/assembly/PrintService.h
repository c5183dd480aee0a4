#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// What the quotation sheet hands to the print service.
struct PrintRequest {
    QString queue;    // empty: the service's default queue
    QString title;    // the job's name, as the queue and its files show it
    QByteArray pdf;   // empty: only ask whether the service answers
    int copies = 1;
    QString media;    // the paper, e.g. "A4"
};

// How the print service took a request: only Taken and Waiting mean it holds the job.
struct PrintOutcome {
    enum Kind {
        Taken,        // accepted, with its job number
        Waiting,      // accepted, but the queue is paused: the job waits in it
        NoPrinter,    // no queue chosen and the service has no default
        NotFound,     // the chosen queue is not there (deleted)
        Rejecting,    // the queue does not accept jobs
        ServiceDown,  // nothing listens where the service should be
        NoAnswer,     // the service did not answer in time; nothing of the sheet was sent
        MaybeSent,    // the service stopped answering after the job was made: it may still print
        Refused,      // any other refusal, in the service's own words
    };
    Kind kind = NoAnswer;
    QString printer;  // the queue's name
    int job = 0;      // the service's job number, once it gave one
    QString reason;   // the service's message, for Refused
};

// Hands a request to the print service on a thread of its own ("print job"), since the
// service's calls block and a frozen service would otherwise freeze the counter. Every wait
// on the service is cut after WaitSeconds; done() comes on the creating thread within
// AnswerSeconds, whatever the service does.
class PrintSubmission : public QObject
{
    Q_OBJECT
public:
    static constexpr int WaitSeconds = 3;
    static constexpr int AnswerSeconds = 5;

    PrintSubmission(const PrintRequest &request, QObject *parent);

signals:
    void done(const PrintOutcome &outcome);

private:
    struct Shared;
    void finish();

    std::shared_ptr<Shared> m_shared;
    bool m_reported = false;
};

Q_DECLARE_METATYPE(PrintOutcome)
