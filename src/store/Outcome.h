#pragma once
#include <QString>

// What a data operation hands back: success, or the database's message.
// A refusal is a failure the operation chose before writing anything (a value
// the database cannot hold): a notice for the operator, not a database error.
struct Outcome {
    bool ok = true;
    QString message;
    bool refused = false;

    explicit operator bool() const { return ok; }
    static Outcome success() { return {}; }
    static Outcome failure(const QString &message) { return {false, message}; }
    static Outcome refusal(const QString &message) { return {false, message, true}; }
};
