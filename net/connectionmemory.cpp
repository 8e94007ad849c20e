/*
 * Keeps a running sum of what the connections report and drops the largest holders when growth
 * takes it past the budget. m_connections lists those holding something: changed() adds one as it
 * leaves zero and removes it on return to zero.
 */
#include "net/connectionmemory.h"

#include "core/messagedisplay.h"
#include "net/controlconnection.h"

#include <QTimer>

#include <malloc.h>

ConnectionMemory::~ConnectionMemory()
{
    for (ControlConnection *connection : std::as_const(m_connections))
        connection->forgetMemory();
}

void ConnectionMemory::changed(ControlConnection *connection, qint64 before, qint64 after)
{
    if (before == 0 && after > 0)
        m_connections.append(connection);
    else if (before > 0 && after == 0)
        m_connections.removeOne(connection);
    m_total += after - before;
    // Only growth triggers this, so a budget lowered by setBudget() takes effect at the next
    // increase.
    if (after > before && m_total > m_budget)
        enforce();
}

void ConnectionMemory::remove(ControlConnection *connection, qint64 held)
{
    if (held > 0) {
        m_connections.removeOne(connection);
        m_total -= held;
    }
    // The flag merges departures within the delay into one trim.
    if (held >= kGiveBackBytes && !m_givingBack) {
        m_givingBack = true;
        QTimer::singleShot(kGiveBackDelayMs, &m_context, [this] {
            m_givingBack = false;
            ::malloc_trim(0);
        });
    }
}

// Drops one connection per round: with a budget of 256 and holdings of 120, 100 and 50, the 120
// goes and 150 remains, which ends the loop.
void ConnectionMemory::enforce()
{
    while (m_total > m_budget && !m_connections.isEmpty()) {
        ControlConnection *largest = m_connections.first();
        for (ControlConnection *connection : std::as_const(m_connections)) {
            if (connection->heldBytes() > largest->heldBytes())
                largest = connection;
        }
        printReport(QStringLiteral("the control connections hold %1 bytes, more than the %2 "
                                   "they may hold together; the connection of %3 holding %4 "
                                   "bytes is closed")
                        .arg(m_total)
                        .arg(m_budget)
                        .arg(QString::fromLatin1(largest->peerAddress()))
                        .arg(largest->heldBytes()));
        // Counts for nothing from here on; the connection goes as if the peer had reset it.
        remove(largest, largest->heldBytes());
        largest->dropOverBudget();
    }
}
