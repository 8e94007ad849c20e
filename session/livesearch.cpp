/*
 * Follows the catalogue through its model signals and applies the same changes to the result list.
 * An insertion is searched with the remembered text and its matches are appended. A removal takes
 * two steps, because the rows can only be read before they go and the results are trimmed after.
 * Changes to the peer lists and to the outbound connection update the sets of present and gone
 * addresses and then have the results table ask for its facts again. Names are rebuilt only when
 * the table asks for one after such a change.
 */
#include "session/livesearch.h"

#include "core/rowlistmodel.h"
#include "core/showntext.h"
#include "core/textorigins.h"
#include "net/controlmessage.h"
#include "net/peernetwork.h"
#include "session/searchresults.h"
#include "share/search.h"

namespace {

// The name part of a peer entry "<name> | <address>"; empty for a bare address.
QByteArrayView peerEntryName(QByteArrayView entry)
{
    // The last separator counts, so a name that itself contains one stays whole: "a | b |
    // <address>" gives "a | b".
    const qsizetype separator = entry.lastIndexOf(kPeerEntrySeparator);
    return separator < 0 ? QByteArrayView() : entry.first(separator);
}

} // namespace

LiveSearch::LiveSearch(PeerNetwork *net, RowListModel *results, QObject *parent)
    : QObject(parent),
      m_net(net),
      m_results(results),
      m_table(new SearchResults(results, net->textOrigins(), this))
{
    const RowListModel *catalogue = m_net->files();
    connect(catalogue, &RowListModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { catalogueInserted(first, last); });
    connect(catalogue, &RowListModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                catalogueAboutToLoseRows(first, last);
            });
    connect(catalogue, &RowListModel::rowsRemoved, this, [this] { catalogueLostRows(); });
    // A reset reports no row ranges to follow, so the whole search runs again. Before the first
    // search there is no text to repeat.
    connect(catalogue, &RowListModel::modelReset, this, [this] {
        if (m_searched)
            run(m_text);
    });

    for (const RowListModel *peers : {m_net->online(), m_net->allPeers()}) {
        connect(peers, &RowListModel::rowsInserted, this, [this] { namesChanged(); });
        connect(peers, &RowListModel::rowsRemoved, this, [this] { namesChanged(); });
        connect(peers, &RowListModel::modelReset, this, [this] { namesChanged(); });
        connect(peers, &RowListModel::dataChanged, this, [this] { namesChanged(); });
    }
    connect(m_net, &PeerNetwork::stateChanged, this, &LiveSearch::connectionChanged);

    SearchResults::Facts facts;
    // The table calls these back whenever it needs a fact, so each answers from the sets and names
    // as they stand at that moment.
    facts.sharerName = [this](QByteArrayView address) { return sharerName(address); };
    facts.isOwn = [this](const QByteArray &entry) { return m_net->isOwnFile(entry); };
    facts.isGone = [this](QByteArrayView address) {
        return m_gone.contains(address.toByteArray());
    };
    m_table->setFacts(std::move(facts));
}

int LiveSearch::run(const QString &text)
{
    m_searched = true;
    m_text = text;
    m_results->setRows(searchCatalogue(m_net->files()->rows(), text));
    return m_results->count();
}

void LiveSearch::catalogueInserted(int first, int last)
{
    // Until run() has been called the results stay empty, however much the catalogue grows.
    if (!m_searched)
        return;
    // Both ends are inclusive: first 5 and last 7 means rows 5, 6 and 7, hence the + 1. Only the
    // new rows are searched, so earlier matches are not added again.
    const QList<QByteArray> matches =
        searchCatalogue(m_net->files()->rows().mid(first, last - first + 1), m_text);
    if (!matches.isEmpty())
        m_results->appendMany(matches);
}

void LiveSearch::catalogueAboutToLoseRows(int first, int last)
{
    if (!m_searched || m_results->count() == 0)
        return;
    // The rows are still in the model at this signal. By rowsRemoved the same indexes would name
    // other rows or none.
    const QList<QByteArray> &rows = m_net->files()->rows();
    for (int i = first; i <= last; ++i)
        ++m_leaving[rows.at(i)];
}

void LiveSearch::catalogueLostRows()
{
    if (m_leaving.isEmpty())
        return;
    // A row the catalogue holds twice (a folder both shared and downloaded into) leaves the
    // results as often as it left the catalogue.
    m_results->removeWhere([this](const QByteArray &row) {
        const auto found = m_leaving.find(row);
        if (found == m_leaving.end() || found.value() == 0)
            return false;
        // Each removal uses up one count. If the catalogue loses one of two equal rows, the count
        // is 1: the first such result goes, the count drops to 0 and the second stays.
        --found.value();
        return true;
    });
    // Rows that never matched the search still have counts here. Kept, they would take out results
    // at some later, unrelated removal.
    m_leaving.clear();
}

void LiveSearch::onlineChanged()
{
    QSet<QByteArray> now;
    for (const QByteArray &entry : m_net->online()->rows())
        now.insert(TextOrigins::peerEntryOrigin(entry).toByteArray());
    // The peer at the other end of the outbound connection is counted from m_server, whether or
    // not the online list has a row for it.
    if (!m_server.isEmpty())
        now.insert(m_server);
    // An address becomes gone only by having been in the previous set. One known merely from the
    // list of all peers is never marked here.
    for (const QByteArray &address : std::as_const(m_online)) {
        if (!now.contains(address))
            m_gone.insert(address);
    }
    // An address that is back loses its mark, so its rows stop showing as gone.
    for (const QByteArray &address : std::as_const(now))
        m_gone.remove(address);
    // The new set replaces the old one last, since the comparison above needs both.
    m_online = now;
}

void LiveSearch::connectionChanged(ConnectionState state, const QByteArray &address)
{
    // The address comes with Connecting, so it is held here until Connected confirms it. A dial
    // that fails therefore never makes its address the server, and so never marks it gone.
    if (state == ConnectionState::Connecting)
        m_dialled = address;
    else if (state == ConnectionState::Connected)
        m_server = m_dialled;
    else if (state == ConnectionState::Disconnected)
        m_server.clear();
    else
        return;
    onlineChanged();
    m_table->refreshFacts();
}

void LiveSearch::namesChanged()
{
    m_namesStale = true;
    // The sets must be current before the table refreshes, because the refresh may ask isGone and
    // sharerName at once.
    onlineChanged();
    m_table->refreshFacts();
}

QString LiveSearch::sharerName(QByteArrayView address)
{
    if (m_namesStale) {
        m_names.clear();
        TextOrigins *origins = m_net->textOrigins();
        // Of several names for one address the latest counts, and a peer on the connection
        // now over a name remembered.
        for (const RowListModel *peers : {m_net->allPeers(), m_net->online()}) {
            for (const QByteArray &entry : peers->rows()) {
                const QByteArrayView name = peerEntryName(entry);
                if (name.isEmpty())
                    continue;
                const QByteArrayView from = TextOrigins::peerEntryOrigin(entry);
                // insert() overwrites, so the last row read for an address wins. With "old" in the
                // full list and "new" in the online list, the online list is read second and "new"
                // is shown.
                m_names.insert(from.toByteArray(), origins->shown(from, name, kMaxShownRowChars));
            }
        }
        m_namesStale = false;
    }
    return m_names.value(address.toByteArray());
}
