#pragma once
#include <QString>

// What a data operation hands back: success, or the database's message.
// A refusal is a failure the operation chose before writing anything (a value
// the database cannot hold): a notice for the operator, not a database error.
struct Outcome {
    bool ok = true;
    QString message;
    bool refused = false;
    // The server could not be reached or stopped answering (the connection is gone).
    bool connectionLost = false;
    // Set with connectionLost when a write had been sent before the break: it may
    // or may not have been applied.
    bool maybeApplied = false;
    // A failure that passes by itself (a lock held elsewhere, a serialization conflict, the
    // server shutting down): the same statement later may well succeed.
    bool transient = false;

    explicit operator bool() const { return ok; }
    static Outcome success() { return {}; }
    static Outcome failure(const QString &message) { return {false, message}; }
    static Outcome refusal(const QString &message) { return {false, message, true}; }
    static Outcome lost(const QString &message, bool maybeApplied)
    {
        return {false, message, false, true, maybeApplied};
    }
};
