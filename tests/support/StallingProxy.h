#pragma once
#include <atomic>
#include <thread>

// A TCP proxy on 127.0.0.1 in front of a server's port, in a thread of its own (the
// counter under test blocks in its driver meanwhile). It forwards both ways until
// told otherwise: stall() holds every byte while the connections stay open, so the
// kernel goes on acknowledging (a network path that stops answering); pace() lets
// through only so many bytes per step (a slow branch line); refuse() closes every
// connection and each new one at once (a server that is away).
class StallingProxy
{
public:
    explicit StallingProxy(int targetPort);
    ~StallingProxy();
    StallingProxy(const StallingProxy &) = delete;
    StallingProxy &operator=(const StallingProxy &) = delete;

    int port() const { return m_port; }
    void stall(bool on) { m_stalled = on; }
    void pace(int bytesPerStep, int stepMs)
    {
        m_stepMs = stepMs;
        m_bytesPerStep = bytesPerStep;
    }
    void refuse(bool on) { m_refusing = on; }
    // The connections it carries now (none soon after refuse()).
    int connections() const { return m_connections; }

private:
    void run();

    int m_target;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_refusing{false};
    std::atomic<int> m_bytesPerStep{0};  // 0: as fast as it comes
    std::atomic<int> m_stepMs{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};
