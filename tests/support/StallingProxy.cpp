/*
 * Forwards TCP connections from a loopback port to another port on the same machine, and can
 * stall, refuse or slow them. The constructor listens and starts one thread in run(), which polls
 * the listener and both ends of each pair, passes data on and then accepts at most one new
 * connection per round. The stall, refuse and speed settings are read again in each round, so a
 * change acts on open connections too. The destructor stops and joins the thread before closing
 * the listener it polls.
 */
#include "support/StallingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <chrono>
#include <vector>

namespace {

struct Pair {
    int client;
    int server;
};

// Sends all of it, or false when the other side has gone.
bool sendAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE that would end the
        // process. send() may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

StallingProxy::StallingProxy(int targetPort) : m_target(targetPort)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one and getsockname() reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(m_listen, 16) == 0
        && ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &size) == 0)
        m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

StallingProxy::~StallingProxy()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
}

void StallingProxy::run()
{
    std::vector<Pair> pairs;
    const auto drop = [&pairs](size_t i) {
        ::close(pairs[i].client);
        ::close(pairs[i].server);
        pairs.erase(pairs.begin() + long(i));
    };
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
        for (const Pair &p : pairs) {
            // While stalled, data is left unread in the sockets and the connections stay open.
            const short events = m_stalled ? 0 : POLLIN;
            fds.push_back({p.client, events, 0});
            fds.push_back({p.server, events, 0});
        }
        ::poll(fds.data(), fds.size(), 20);
        if (m_refusing)
            while (!pairs.empty())
                drop(0);
        m_connections = int(pairs.size());
        // the pairs that were polled, before any new one joins
        const int step = m_bytesPerStep;
        if (!m_stalled && !m_refusing) {
            char buffer[65536];
            // Runs backwards because drop(i) erases an entry: the pairs still to come keep their
            // indices and so their poll results.
            for (size_t i = pairs.size(); i-- > 0;) {
                // Entry 0 is the listener, so pair 1 has its client at 3 and its server at 4.
                const pollfd &c = fds[1 + 2 * i];
                const pollfd &s = fds[2 + 2 * i];
                bool gone = false;
                for (const auto &[from, to, events] : {std::tuple{pairs[i].client, pairs[i].server, c.revents},
                                                       std::tuple{pairs[i].server, pairs[i].client, s.revents}}) {
                    if (gone || !(events & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    // A step of 10 passes at most 10 bytes each way per round; 0 means no limit
                    // but the buffer.
                    const size_t room = step > 0 ? std::min<size_t>(size_t(step), sizeof buffer) : sizeof buffer;
                    const ssize_t n = ::recv(from, buffer, room, 0);
                    // recv() gives 0 when the sender has closed and less on an error; either one
                    // ends both sides of the pair.
                    gone = n <= 0 || !sendAll(to, buffer, n);
                }
                if (gone)
                    drop(i);
            }
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0 && m_refusing) {
                ::close(client);
            } else if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(uint16_t(m_target));
                if (::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                    pairs.push_back({client, server});
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
        }
        m_connections = int(pairs.size());
        if (step > 0 && m_stepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(int(m_stepMs)));
    }
    while (!pairs.empty())
        drop(0);
}
