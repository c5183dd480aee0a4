/*
 * Relays TCP connections from a free local port to a server, and breaks them when a test says so.
 * One thread does all the relaying in Loop::run(), waiting in poll(). setUp() and cutAt() change
 * the shared settings under the mutex and then write to a pipe to wake that thread, which is also
 * how the destructor ends it. passwordsForAnyPort() stands apart: it prepares a PostgreSQL
 * password file that fits the proxy's port too.
 */
#include "support/LineProxy.h"

#include <QFile>
#include <QtGlobal>
#include <arpa/inet.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct LineProxy::Loop {
    int listener = -1;
    // A pipe: the thread polls and reads wake[0], poke() writes to wake[1].
    int wake[2] = {-1, -1};
    sockaddr_in target{};
    std::thread thread;
    std::mutex mutex;  // guards what the test sets below
    bool up = true;
    bool stop = false;
    QByteArray word;
    int skip = 0;
    bool forward = false;
    struct Pair {
        int counter;
        int server;
    };
    // Used by the relaying thread alone, so it needs no lock.
    std::vector<Pair> pairs;

    static void closePair(const Pair &p)
    {
        ::close(p.counter);
        ::close(p.server);
    }

    static bool sendAll(int fd, const char *data, ssize_t n)
    {
        // send() may take only part of the data. MSG_NOSIGNAL turns a closed peer into an error
        // here instead of a SIGPIPE that would end the test program.
        while (n > 0) {
            const ssize_t w = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            data += w;
            n -= w;
        }
        return true;
    }

    // false: the pair is finished
    bool pass(Pair &p, bool fromCounter, std::atomic<int> &cuts)
    {
        char buf[65536];
        const int from = fromCounter ? p.counter : p.server;
        const int to = fromCounter ? p.server : p.counter;
        // 0 means that side closed, a negative value an error; both end the pair.
        const ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        if (fromCounter) {
            std::lock_guard<std::mutex> lock(mutex);
            // Looks at the bytes of one recv(), without copying them. `skip` counts such chunks,
            // not occurrences: with skip 2, two chunks that hold the word pass and the third is
            // cut.
            if (!word.isEmpty() && QByteArray::fromRawData(buf, int(n)).contains(word)) {
                if (skip > 0) {
                    --skip;
                } else {
                    // Cleared so that one cutAt() cuts once. With `forward` the server still gets
                    // the bytes but the counter never sees the answer; without it the server
                    // doesn't get them either.
                    word.clear();
                    if (forward)
                        sendAll(to, buf, n);
                    ++cuts;
                    return false;
                }
            }
        }
        return sendAll(to, buf, n);
    }

    void run(std::atomic<int> &cuts)
    {
        for (;;) {
            // Built anew each round as pairs come and go. Pair i has its counter at 2 + 2 * i and
            // its server at 3 + 2 * i, so pair 1 is at 4 and 5.
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
            for (const Pair &p : pairs) {
                fds.push_back({p.counter, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            bool isUp;
            {
                // Copied once, so the whole round goes by the same state. On `stop` the break
                // leads to the closing of all pairs below.
                std::lock_guard<std::mutex> lock(mutex);
                if (stop)
                    break;
                isUp = up;
            }
            // Unread bytes would make poll() return at once every time. One read takes up to 64
            // pokes together.
            if (fds[0].revents) {
                char c[64];
                [[maybe_unused]] const ssize_t r = ::read(wake[0], c, sizeof c);
            }
            std::vector<Pair> kept;
            for (size_t i = 0; i < pairs.size(); ++i) {
                Pair p = pairs[i];
                bool alive = isUp;
                // A hang-up or error goes to pass() too, where recv() reports it and the pair
                // ends.
                if (alive && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)))
                    alive = pass(p, true, cuts);
                if (alive && (fds[3 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)))
                    alive = pass(p, false, cuts);
                if (alive)
                    kept.push_back(p);
                else
                    closePair(p);
            }
            // Only now may `pairs` change: the loop above relies on its order matching `fds`, and
            // a new connection is added to the kept ones.
            pairs.swap(kept);
            if (fds[1].revents & POLLIN) {
                // Accepted even when the line is down; otherwise the connection would sit in the
                // listen queue and seem to hang.
                const int c = ::accept(listener, nullptr, nullptr);
                if (c < 0)
                    continue;
                const int s = isUp ? ::socket(AF_INET, SOCK_STREAM, 0) : -1;
                if (s < 0 || ::connect(s, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
                    if (s >= 0)
                        ::close(s);
                    ::close(c);  // the line is down: the counter's connection ends at once
                    continue;
                }
                pairs.push_back({c, s});
            }
        }
        for (const Pair &p : pairs)
            closePair(p);
    }

    void poke()
    {
        [[maybe_unused]] const ssize_t w = ::write(wake[1], "x", 1);
    }
};

LineProxy::LineProxy(const QString &host, int port) : m_loop(std::make_unique<Loop>())
{
    Loop &l = *m_loop;
    l.target.sin_family = AF_INET;
    l.target.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, host == QLatin1String("localhost") ? "127.0.0.1" : qPrintable(host), &l.target.sin_addr);
    if (::pipe(l.wake) != 0)
        return;
    l.listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in here{};
    // The port stays 0, so the system picks a free one and getsockname() tells which. Bound to
    // loopback, it is reached from this machine only.
    here.sin_family = AF_INET;
    here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof here;
    if (::bind(l.listener, reinterpret_cast<sockaddr *>(&here), sizeof here) != 0 || ::listen(l.listener, 64) != 0
        || ::getsockname(l.listener, reinterpret_cast<sockaddr *>(&here), &len) != 0)
        return;
    m_port = ntohs(here.sin_port);
    // Started last, when the sockets and the pipe are ready. After an early return above there is
    // no thread, which is why the destructor asks joinable().
    l.thread = std::thread([this] { m_loop->run(m_cuts); });
}

LineProxy::~LineProxy()
{
    Loop &l = *m_loop;
    if (l.thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(l.mutex);
            l.stop = true;
        }
        // The thread may be waiting in poll() without a time limit, so it has to be woken before
        // join(). The descriptors are closed only after it has ended.
        l.poke();
        l.thread.join();
    }
    for (int fd : {l.listener, l.wake[0], l.wake[1]})
        if (fd >= 0)
            ::close(fd);
}

// Down closes every open pair and turns new connections away; up lets new ones through but brings
// no closed one back.
void LineProxy::setUp(bool up)
{
    {
        std::lock_guard<std::mutex> lock(m_loop->mutex);
        m_loop->up = up;
    }
    m_loop->poke();
}

void LineProxy::cutAt(const QByteArray &word, int skip, bool forward)
{
    {
        // All three change under one lock, so the thread can't pair a new word with an old skip.
        // An empty word turns the cut off.
        std::lock_guard<std::mutex> lock(m_loop->mutex);
        m_loop->word = word;
        m_loop->skip = skip;
        m_loop->forward = forward;
    }
    m_loop->poke();
}

bool LineProxy::passwordsForAnyPort(const QString &file)
{
    QFile from(qEnvironmentVariable("PGPASSFILE"));
    if (!from.open(QIODevice::ReadOnly))
        return false;
    QByteArray lines;
    // Fields are host, port, database, user and password: "h:5432:d:u:p" becomes "h:*:d:u:p". A
    // password with colons splits into more fields and is joined again; lines with fewer than five
    // are dropped.
    for (const QByteArray &line : from.readAll().split('\n')) {
        QList<QByteArray> f = line.split(':');
        if (f.size() >= 5) {
            f[1] = "*";
            lines += f.join(':') + '\n';
        }
    }
    QFile to(file);
    // Limited to the owner before anything is written, as libpq ignores a password file that
    // others can read.
    if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate) || !to.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || to.write(lines) != lines.size())
        return false;
    // Closing flushes the buffer, so the file is complete before PGPASSFILE names it. After a
    // failure above, the variable keeps its old value.
    to.close();
    qputenv("PGPASSFILE", QFile::encodeName(file));
    return true;
}
