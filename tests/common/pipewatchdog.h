#pragma once

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Frees a thread caught in open() of a pipe: should the code under test still be inside the call
// it guards when the grace time is over, the watchdog opens the pipe for writing, which lets a
// reader waiting in open() go on, and remembers that it had to. A test that would otherwise hang
// fails instead. An open for writing without blocking succeeds only while someone holds the pipe
// open for reading, so the watchdog never mistakes an idle pipe for a caught reader.
class PipeWatchdog
{
public:
    static constexpr std::chrono::seconds kGrace{3};

    explicit PipeWatchdog(const QByteArray &pipe) : m_pipe(pipe), m_thread([this] { watch(); }) {}
    ~PipeWatchdog() { finish(); }

    // Call when the guarded call has returned; true when the watchdog had to free it.
    bool finish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        return m_freed;
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_for(lock, kGrace, [this] { return m_done; }))
            return;
        while (!m_done) {
            const int fd = ::open(m_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_freed = true;
                ::close(fd);
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; });
        }
    }

    QByteArray m_pipe;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::atomic<bool> m_freed = false;
    std::thread m_thread;
};
