#pragma once
#include <QString>

// What a data operation hands back: success, or the database's message.
struct Outcome {
    bool ok = true;
    QString message;

    explicit operator bool() const { return ok; }
    static Outcome success() { return {}; }
    static Outcome failure(const QString &message) { return {false, message}; }
};
