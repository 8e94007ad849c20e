#pragma once

#include "core/connectionstate.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class PeerNetwork;
class RowListModel;
class SearchResults;

// The search results kept up to date while they are shown. After a search the result list
// follows the catalogue for the same search text: rows that arrive (a peer's catalogue after the
// search) and match are added at the end, rows that leave (a copy gone from the LAN, an own file
// deleted) leave the results too, without a new search. It also answers what the results table
// asks (SearchResults::Facts): the name of the copy at an address, from the peer lists; whether
// a row is one of this copy's own files; and whether the copy at an address is gone, that is
// connected to this copy before (on the outbound connection or as a peer on it) and no longer.
// Runs on the GUI thread; the network and the result list outlive it.
class LiveSearch : public QObject
{
    Q_OBJECT

public:
    LiveSearch(PeerNetwork *net, RowListModel *results, QObject *parent = nullptr);

    const SearchResults *table() const { return m_table; }
    // Fills the results from the catalogue and keeps them following it; returns the count.
    int run(const QString &text);

private:
    void catalogueInserted(int first, int last);
    void catalogueAboutToLoseRows(int first, int last);
    void catalogueLostRows();
    void onlineChanged();
    void connectionChanged(ConnectionState state, const QByteArray &address);
    void addressBack(const QByteArray &address);
    QString sharerName(QByteArrayView address);
    void namesChanged();

    PeerNetwork *m_net;
    RowListModel *m_results;
    SearchResults *m_table;
    bool m_searched = false;
    QString m_text;
    // Rows the catalogue is about to lose, with how many times each goes.
    QHash<QByteArray, int> m_leaving;
    // Addresses connected now (the outbound connection, the peers on it) and those that were
    // and are no longer.
    QSet<QByteArray> m_online;
    QSet<QByteArray> m_gone;
    QByteArray m_dialled;
    QByteArray m_server; // the address of the outbound connection while it is up
    // The name of each address in the peer lists; built again when it is asked for after the
    // lists changed.
    QHash<QByteArray, QString> m_names;
    bool m_namesStale = true;
};
