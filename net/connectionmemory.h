#pragma once

#include <QList>
#include <QObject>
#include <QtGlobal>

class ControlConnection;

// One bound on the memory that all control connections hold together: the text each keeps
// pending and the bytes each has waiting to be sent that are its own (an info block shared by
// many connections counts for none of them). Each connection bounds what it holds itself, but
// many connections that each stay within their own bound (a peer opening forty of them, each
// sending 15 MB of a text it never ends) could still hold the copy's memory many times over.
// Past kBudgetBytes, the connection holding the most is dropped, with one line on standard
// error, until the total is back within the budget. Plain code on the GUI thread.
class ConnectionMemory
{
public:
    // Far above real use: a connection holds at most one pending text (16 MiB, plus a read)
    // and its own small messages; a block of a million catalogue rows is shared.
    static constexpr qint64 kBudgetBytes = 256LL * 1024 * 1024;
    // A connection that held this much gives its memory back to the system when it goes, a
    // moment later (once its texts are freed): the allocator would keep it for later otherwise,
    // and a peer's burst would leave the copy large long after.
    static constexpr qint64 kGiveBackBytes = 4LL * 1024 * 1024;
    static constexpr int kGiveBackDelayMs = 1000;

    explicit ConnectionMemory(qint64 budget = kBudgetBytes) : m_budget(budget) {}
    // Connections may outlive it (children of the object that owns both): they are let go.
    ~ConnectionMemory();
    ConnectionMemory(const ConnectionMemory &) = delete;
    ConnectionMemory &operator=(const ConnectionMemory &) = delete;

    qint64 budget() const { return m_budget; }
    void setBudget(qint64 budget) { m_budget = budget; }
    qint64 total() const { return m_total; }

    // A connection's holding moved from before to after.
    void changed(ControlConnection *connection, qint64 before, qint64 after);
    void remove(ControlConnection *connection, qint64 held);

private:
    void enforce();

    qint64 m_budget;
    qint64 m_total = 0;
    QObject m_context; // the give-back waits on it and goes with it
    bool m_givingBack = false;
    QList<ControlConnection *> m_connections;
};
