#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <functional>
#include <memory>

// Machines for tests that need several: network namespaces, each with one veth interface
// "eth0" at <subnet>.<n> on one bridge in a namespace of its own, so that broadcast and
// multicast reach every machine and nothing else. Needs root (skip the test otherwise, see
// canMake()). Everything is removed when the lab ends.
class NamespaceLab
{
public:
    static bool canMake() { return geteuid() == 0 && ip({"-V"}); }

    // tag names the namespaces; subnet is "a.b.c" of the test's own /24.
    NamespaceLab(const QString &tag, const QString &subnet, int machines)
        : m_tag(tag + QString::number(QCoreApplication::applicationPid())), m_subnet(subnet)
    {
        m_ok =
            ip({"netns", "add", bridgeNs()}) &&
            ip({"-n", bridgeNs(), "link", "add", "br0", "type", "bridge", "mcast_snooping", "0"}) &&
            ip({"-n", bridgeNs(), "link", "set", "br0", "up"});
        for (int i = 0; m_ok && i < machines; ++i)
            m_ok = addMachine();
    }

    ~NamespaceLab()
    {
        for (int i = 0; i < m_machines; ++i)
            ip({"netns", "del", ns(i)});
        ip({"netns", "del", bridgeNs()});
    }

    bool ok() const { return m_ok; }
    int machines() const { return m_machines; }
    QString ns(int i) const { return m_tag + QLatin1Char('m') + QString::number(i); }
    QString address(int i) const { return m_subnet + QLatin1Char('.') + QString::number(i + 1); }

    bool addMachine()
    {
        const int i = m_machines++;
        const QString port = QStringLiteral("p%1").arg(i);
        return ip({"netns", "add", ns(i)}) &&
               ip({"link", "add", "eth0", "netns", ns(i), "type", "veth", "peer", "name", port,
                   "netns", bridgeNs()}) &&
               ip({"-n", ns(i), "addr", "add", address(i) + "/24", "broadcast", "+", "dev",
                   "eth0"}) &&
               ip({"-n", ns(i), "link", "set", "eth0", "up"}) &&
               ip({"-n", ns(i), "link", "set", "lo", "up"}) &&
               ip({"-n", bridgeNs(), "link", "set", port, "master", "br0", "up"});
    }

    // Cuts a machine off the bridge, as a cable pulled, or plugs it in again.
    bool plug(int i, bool in)
    {
        return ip(
            {"-n", bridgeNs(), "link", "set", QStringLiteral("p%1").arg(i), in ? "up" : "down"});
    }

private:
    QString bridgeNs() const { return m_tag + QStringLiteral("br"); }

    static bool ip(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("ip"), args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    QString m_tag;
    QString m_subnet;
    int m_machines = 0;
    bool m_ok = false;
};

// A thread that lives in one network namespace: every socket made on it, and every look at the
// interfaces, is that machine's. Objects made with call() live on the thread; the thread's event
// loop runs them. If the namespace cannot be entered the thread runs nothing at all, so no
// socket of a test is ever made in the machine's own namespace.
class NamespaceThread : public QThread
{
public:
    explicit NamespaceThread(const QString &ns) : m_ns(ns) {}

    // Delete the objects made on the thread (with call()) first.
    ~NamespaceThread() override
    {
        quit();
        wait();
    }

    // Starts the thread; false when the namespace could not be entered.
    bool enter()
    {
        start();
        m_ready.acquire();
        return m_entered;
    }

    // Runs f on the thread and waits for it.
    void call(const std::function<void()> &f)
    {
        QMetaObject::invokeMethod(m_context, f, Qt::BlockingQueuedConnection);
    }

protected:
    void run() override
    {
        const QByteArray path = QByteArrayLiteral("/var/run/netns/") + m_ns.toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        m_entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!m_entered) {
            m_ready.release();
            return;
        }
        m_context = new QObject;
        m_ready.release();
        exec();
        delete std::exchange(m_context, nullptr);
    }

private:
    QString m_ns;
    QSemaphore m_ready;
    bool m_entered = false;
    QObject *m_context = nullptr;
};
