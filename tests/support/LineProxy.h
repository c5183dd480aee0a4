#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

// A line between the counters and the test server that the test can break: every
// connection to 127.0.0.1:port() is forwarded to the server, in a thread of its own,
// until the test takes the line down (every connection dropped, new ones closed at
// once, as when the server stops) or sets a cut on a statement.
class LineProxy
{
public:
    LineProxy(const QString &host, int port);
    ~LineProxy();
    LineProxy(const LineProxy &) = delete;
    LineProxy &operator=(const LineProxy &) = delete;

    bool ok() const { return m_port > 0; }
    int port() const { return m_port; }
    void setUp(bool up);
    // The next message from a counter holding `word`, after `skip` such messages have
    // passed: with `forward`, it still reaches the server and the line breaks before
    // the answer comes back (the server did it, the counter never hears); without, the
    // line breaks before it.
    void cutAt(const QByteArray &word, int skip, bool forward);
    int cuts() const { return m_cuts; }

    // The line has a port of its own: writes the lines of PGPASSFILE for any port into
    // `file` (only its owner may read it) and points PGPASSFILE there.
    static bool passwordsForAnyPort(const QString &file);

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
    int m_port = 0;
    std::atomic<int> m_cuts{0};
};
