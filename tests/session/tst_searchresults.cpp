// The search results as a table and as a list that follows the catalogue: each entry's name,
// readable size and sharer; own files and gone copies told apart; rows that arrive or leave
// after a search change the results without another search.
#include "common/headlesssession.h"
#include "common/recorders.h"
#include "core/rowlistmodel.h"
#include "core/textorigins.h"
#include "net/peernetwork.h"
#include "session/searchresults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Upper bound for the waits on sockets and the folder watch; a wait ends as soon as its condition
// holds, so a passing run does not spend it.
constexpr int kWaitMs = 10 * 1000;

QByteArray entry(const QByteArray &address, const QByteArray &name, qint64 kbytes)
{
    return address + " | " + name + " |    " + QByteArray::number(kbytes) + " KB";
}

// Reads one column top to bottom in the model's own order, so comparing the list checks the row
// count and the order too. A bool role comes out as "true" or "false", which is why the marker
// roles are compared as text.
QStringList column(const QAbstractItemModel &model, int column, int role = Qt::DisplayRole)
{
    QStringList texts;
    for (int i = 0; i < model.rowCount(); ++i)
        texts << model.index(i, column).data(role).toString();
    return texts;
}

// The folder must exist already, since opening a QFile creates no directories. The file is flushed
// and closed when ini goes out of scope, so a session built after the return reads the complete
// settings.
bool writeSettings(const QString &folder, const QByteArray &name, const QString &shareDir)
{
    QFile ini(folder + QStringLiteral("/mornet.INI"));
    return ini.open(QIODevice::WriteOnly) &&
           ini.write("[PEER]\r\nID=" + name + "\r\nShareDir=" + shareDir.toLocal8Bit() +
                     "\r\nDownDir=\r\n") > 0;
}

} // namespace

// Works at two levels: some tests put a SearchResults over a bare RowListModel and set its rows by
// hand, the others run whole sessions and change their catalogue. Sessions are locals of the test
// functions, so they are gone before init() replaces the folder they used.
class TestSearchResults : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and again before each data row of
    // cellsOfAnEntry.
    void init();
    void cellsOfAnEntry_data();
    void cellsOfAnEntry();
    void sizeSortsByBytes();
    void ownAndGoneRowsAreMarked();
    void tableFollowsTheResultList();
    void resultsFollowTheCatalogue();
    void sharerNamesComeFromThePeerLists();
    void rowsOfACopyThatWentAreGone();

private:
    QString path(const QString &name) const { return m_root->filePath(name); }
    std::unique_ptr<MornetSession> startCopy(const QString &folder, const QByteArray &name,
                                             const QString &address, quint16 dialControl = 0,
                                             quint16 dialFile = 0);

    std::unique_ptr<QTemporaryDir> m_root;
    // Sessions are handed a pointer to this display, so it has to outlive them; as a member it
    // does.
    RecordingDisplay m_display;
};

void TestSearchResults::init()
{
    // Assigning the new directory destroys the previous one, which deletes its files, so no
    // settings or shared files carry over between tests.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // Clears what earlier tests recorded; otherwise an old exception would fail the check at the
    // end of resultsFollowTheCatalogue.
    m_display = RecordingDisplay();
}

// Gives a started session sharing folder/share, or null when its settings could not be written.
// QVERIFY cannot be used here because it returns without a value, so each caller checks the
// pointer. Files to be shared from the start must be in place before the call.
std::unique_ptr<MornetSession> TestSearchResults::startCopy(const QString &folder,
                                                            const QByteArray &name,
                                                            const QString &address,
                                                            quint16 dialControl, quint16 dialFile)
{
    // Makes the copy's folder and its share in one go, and leaves them alone if a test made them
    // earlier. It has to precede writeSettings, which needs the folder.
    QDir(m_root->path()).mkpath(folder + QStringLiteral("/share"));
    if (!writeSettings(path(folder), name, path(folder + QStringLiteral("/share"))))
        return nullptr;
    auto copy = headlessSession(path(folder), &m_display, address, dialControl, dialFile);
    copy->start();
    return copy;
}

void TestSearchResults::cellsOfAnEntry_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("sharer");
    QTest::newRow("entry") << entry("10.203.41.2", "song.mp3", 244) << "song.mp3"
                           << "244 KB"
                           << "10.203.41.2";
    QTest::newRow("small file") << entry("10.203.41.2", "a.txt", 0) << "a.txt"
                                << "under 1 KB"
                                << "10.203.41.2";
    // 3277 / 1024 is just over 3.2, so the size moves up to MB with one decimal.
    QTest::newRow("large file") << entry("10.203.41.2", "big.iso", 3277) << "big.iso"
                                << "3.2 MB"
                                << "10.203.41.2";
    // The separators add one blank on each side, so the row has two there; only the separator's
    // own may be dropped. The size shows the other rounding case: 12 gets a decimal, while 244
    // above does not.
    QTest::newRow("name with blanks")
        << entry("10.203.41.2", " Project Plan v3.docx ", 12) << " Project Plan v3.docx "
        << "12.0 KB"
        << "10.203.41.2";
    // A row that is no entry still shows, whole, where the name goes.
    QTest::newRow("no entry") << QByteArray("10.203.0.1") << "10.203.0.1"
                              << ""
                              << "10.203.0.1";
    // Six bytes, two for each syllable, have to decode to three characters.
    QTest::newRow("code page 949 name") << entry("10.203.41.2", "\xBA\xBD\xB3\xEB\xB7\xA1", 1)
                                        << QString::fromUtf8("봄노래") << "1.0 KB"
                                        << "10.203.41.2";
}

void TestSearchResults::cellsOfAnEntry()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, name);
    QFETCH(QString, size);
    QFETCH(QString, sharer);
    // The table is declared last so that it is destroyed first, while the rows and origins it
    // points to still exist. It is also built over an empty model, so the checks below pass only
    // if it picks up rows set later.
    RowListModel rows;
    TextOrigins origins;
    SearchResults table(&rows, &origins);
    rows.setRows({entry});
    QCOMPARE(table.rowCount(), 1);
    QCOMPARE(table.columnCount(), 3);
    QCOMPARE(table.index(0, SearchResults::NameColumn).data().toString(), name);
    QCOMPARE(table.index(0, SearchResults::SizeColumn).data().toString(), size);
    QCOMPARE(table.index(0, SearchResults::SharerColumn).data().toString(), sharer);
    // The entry itself stays what the result list shows, on every column.
    for (int c = 0; c < table.columnCount(); ++c)
        QCOMPARE(table.index(0, c).data(SearchResults::EntryRole).toString(),
                 rows.index(0).data().toString());
}

void TestSearchResults::sizeSortsByBytes()
{
    RowListModel rows;
    TextOrigins origins;
    SearchResults table(&rows, &origins);
    // By text "9 KB" comes after "10 MB"; by bytes it comes before.
    rows.setRows(
        {entry("10.0.0.1", "b", 9), entry("10.0.0.1", "a", 10240), entry("10.0.0.1", "c", 0)});
    QList<qint64> keys;
    for (int i = 0; i < table.rowCount(); ++i)
        keys
            << table.index(i, SearchResults::SizeColumn).data(SearchResults::SortRole).toLongLong();
    // The keys stand in row order, 9216, 10485760 and 0, because the table only supplies them and
    // does not reorder its rows.
    QCOMPARE(keys, (QList<qint64>{9 * 1024, 10240 * 1024, 0}));
    QCOMPARE(table.index(1, SearchResults::NameColumn).data(SearchResults::SortRole).toString(),
             QStringLiteral("a"));
    QCOMPARE(table.headerData(SearchResults::SizeColumn, Qt::Horizontal).toString(),
             QStringLiteral("Size"));
}

void TestSearchResults::ownAndGoneRowsAreMarked()
{
    RowListModel rows;
    TextOrigins origins;
    SearchResults table(&rows, &origins);
    const QByteArray own = entry("10.0.0.9", "mine.txt", 1);
    const QByteArray gone = entry("10.0.0.2", "left.txt", 1);
    const QByteArray here = entry("10.0.0.3", "here.txt", 1);
    // Set before the spy is made, so the single change counted below comes from setFacts alone.
    rows.setRows({own, gone, here});
    QSignalSpy changed(&table, &SearchResults::dataChanged);
    SearchResults::Facts facts;
    // Ownership is decided on the whole row, while the other two facts see only the address.
    facts.isOwn = [&](const QByteArray &row) { return row == own; };
    facts.isGone = [](QByteArrayView address) { return address == "10.0.0.2"; };
    facts.sharerName = [](QByteArrayView address) {
        return address == "10.0.0.3" ? QStringLiteral("lee") : QString();
    };
    table.setFacts(facts);
    // One signal has to cover all the rows, not one signal for each.
    QCOMPARE(changed.size(), 1);

    QCOMPARE(column(table, 0, SearchResults::OwnRole), (QStringList{"true", "false", "false"}));
    QCOMPARE(column(table, 0, SearchResults::GoneRole), (QStringList{"false", "true", "false"}));
    // Three cases: an own row reads "You" although no name is known for its address, an address
    // without a name stands bare, and a known name goes in front of the address.
    QCOMPARE(column(table, SearchResults::SharerColumn),
             (QStringList{"You (10.0.0.9)", "10.0.0.2", "lee (10.0.0.3)"}));
    // What a screen reader reads says it too, not only the look.
    const QStringList spoken = column(table, SearchResults::NameColumn, Qt::AccessibleTextRole);
    QVERIFY2(spoken.at(0).contains(QStringLiteral("your own file")), qPrintable(spoken.at(0)));
    QVERIFY2(spoken.at(1).contains(QStringLiteral("no longer connected")),
             qPrintable(spoken.at(1)));
    QCOMPARE(spoken.at(2), QStringLiteral("here.txt"));
    QVERIFY(table.index(1, 0).data(Qt::ToolTipRole).toString().contains("10.0.0.2"));
    // A gone copy's row can still be chosen: the download waits for the copy to answer.
    QVERIFY(table.flags(table.index(1, 0)) & Qt::ItemIsSelectable);
}

void TestSearchResults::tableFollowsTheResultList()
{
    RowListModel rows;
    TextOrigins origins;
    SearchResults table(&rows, &origins);
    QSignalSpy inserted(&table, &SearchResults::rowsInserted);
    QSignalSpy removed(&table, &SearchResults::rowsRemoved);
    rows.setRows({entry("10.0.0.1", "a", 1), entry("10.0.0.1", "b", 2)});
    rows.append(entry("10.0.0.1", "c", 3));
    // Still one after both setRows and append: replacing all rows must not reach the table as an
    // insertion, while appending must.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(column(table, 0), (QStringList{"a", "b", "c"}));
    rows.removeAt(0);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(column(table, 0), (QStringList{"b", "c"}));
    rows.clear();
    QCOMPARE(table.rowCount(), 0);
}

void TestSearchResults::resultsFollowTheCatalogue()
{
    QVERIFY(QDir(m_root->path()).mkpath("copy/share"));
    QFile own(path("copy/share/own song.mp3"));
    QVERIFY(own.open(QIODevice::WriteOnly) && own.write(QByteArray(3000, 'o')) == 3000);
    // Closing writes the buffered bytes out before the copy starts and scans the folder.
    own.close();
    auto copy = startCopy("copy", "kim", "10.203.41.1");
    QVERIFY(copy);
    PeerNetwork *net = copy->network();
    // Puts rows straight into the catalogue, so no copy has to run at these addresses.
    net->AddFile(entry("10.203.41.2", "first song.mp3", 5));
    net->AddFile(entry("10.203.41.2", "a letter.txt", 5));

    // Nothing follows before the first search.
    net->AddFile(entry("10.203.41.2", "early song.mp3", 5));
    QCOMPARE(copy->searchRows()->count(), 0);

    // The own file, "first song.mp3" and the early one match, the last because a search covers the
    // whole catalogue as it stands. "a letter.txt" does not contain the text.
    QCOMPARE(copy->search(QStringLiteral("song")), 3);
    const SearchResults *table = copy->searchTable();
    QCOMPARE(column(*table, 0), (QStringList{"own song.mp3", "first song.mp3", "early song.mp3"}));
    QCOMPARE(column(*table, 0, SearchResults::OwnRole), (QStringList{"true", "false", "false"}));

    // A catalogue that arrives after the search: what matches joins, at the end.
    ParsedBlock block;
    block.files = {entry("10.203.41.3", "late song.mp3", 7), entry("10.203.41.3", "b.txt", 1)};
    net->takeFetched(block, "10.203.41.3", false, nullptr);
    QCOMPARE(column(*table, 0),
             (QStringList{"own song.mp3", "first song.mp3", "early song.mp3", "late song.mp3"}));
    // Rows that leave the catalogue leave the results.
    net->removeFiles([](const QByteArray &row) { return row.startsWith("10.203.41.2 "); });
    QCOMPARE(column(*table, 0), (QStringList{"own song.mp3", "late song.mp3"}));
    // So does an own file deleted from the shared folder, once the folder watch sees it.
    QVERIFY(QFile::remove(path("copy/share/own song.mp3")));
    QTRY_COMPARE_WITH_TIMEOUT(column(*table, 0), QStringList{"late song.mp3"}, kWaitMs);

    // Another search follows its own text.
    QCOMPARE(copy->search(QStringLiteral("txt")), 1);
    net->AddFile(entry("10.203.41.4", "z.txt", 1));
    net->AddFile(entry("10.203.41.4", "z song.mp3", 1));
    // "z song.mp3" would have matched the previous text, so its absence shows that the old search
    // no longer adds rows. The table pointer taken after the first search serves the second too.
    QCOMPARE(column(*table, 0), (QStringList{"b.txt", "z.txt"}));
    QCOMPARE(m_display.exceptions, QStringList());
}

void TestSearchResults::sharerNamesComeFromThePeerLists()
{
    auto copy = startCopy("copy", "kim", "10.203.41.1");
    QVERIFY(copy);
    PeerNetwork *net = copy->network();
    net->AddFile(entry("10.203.41.2", "a.txt", 1));
    net->AddFile(entry("10.203.41.3", "b.txt", 1));
    QCOMPARE(copy->search(QStringLiteral("txt")), 2);
    const SearchResults *table = copy->searchTable();
    QCOMPARE(column(*table, 2), (QStringList{"10.203.41.2", "10.203.41.3"}));
    QSignalSpy changed(table, &SearchResults::dataChanged);
    // A name learnt after the search shows at once.
    net->AddAllPeer("lee | 10.203.41.2");
    QVERIFY(!changed.isEmpty());
    QCOMPARE(column(*table, 2), (QStringList{"lee (10.203.41.2)", "10.203.41.3"}));
    net->AddAllPeer("park | 10.203.41.3");
    QCOMPARE(column(*table, 2), (QStringList{"lee (10.203.41.2)", "park (10.203.41.3)"}));
    // Sorting by the sharer sorts by what shows.
    QCOMPARE(table->index(1, 2).data(SearchResults::SortRole).toString(),
             QStringLiteral("park (10.203.41.3)"));
}

// A copy this one was connected to and is no longer: its rows read as gone until it is back.
void TestSearchResults::rowsOfACopyThatWentAreGone()
{
    QVERIFY(QDir(m_root->path()).mkpath("server/share"));
    QFile file(path("server/share/shared.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    file.close();
    // Started first, because the other copy is given its ports to dial. The two loopback addresses
    // keep the copies apart on one machine.
    auto server = startCopy("server", "lee", "127.0.0.2");
    QVERIFY(server);
    auto copy = startCopy("copy", "kim", "127.0.0.3", server->controlPort(), server->filePort());
    QVERIFY(copy);
    // The file holds a single byte, which counts as 0 KB in its row.
    const QByteArray shared = entry("127.0.0.2", "shared.txt", 0);
    QVERIFY(copy->connectClick("127.0.0.2"));
    // The row arrives over the connection, so the wait runs the event loop that both copies depend
    // on.
    QTRY_VERIFY_WITH_TIMEOUT(copy->fileRows()->rows().contains(shared), kWaitMs);
    QCOMPARE(copy->search(QStringLiteral("shared")), 1);
    const SearchResults *table = copy->searchTable();
    QCOMPARE(table->index(0, 0).data(SearchResults::GoneRole).toBool(), false);
    QCOMPARE(table->index(0, 2).data().toString(), QStringLiteral("lee (127.0.0.2)"));

    // Looks the row up afresh on every poll. If the row were removed instead of marked, the index
    // would be invalid and this would give false, so the waits for gone() would time out.
    const auto gone = [&] { return table->index(0, 0).data(SearchResults::GoneRole).toBool(); };
    // Disconnected by the user: gone; connected again: back.
    copy->disconnectClick();
    QTRY_VERIFY_WITH_TIMEOUT(gone(), kWaitMs);
    QVERIFY(copy->connectClick("127.0.0.2"));
    QTRY_VERIFY_WITH_TIMEOUT(!gone(), kWaitMs);

    // The other copy quits: gone, and the row stays for the download to wait on.
    server.reset();
    QTRY_VERIFY_WITH_TIMEOUT(gone(), kWaitMs);
    // The results must still hold exactly this row, since a mark is expected here and not a
    // removal.
    QCOMPARE(copy->searchRows()->rows(), QList<QByteArray>{shared});
    QVERIFY(table->index(0, 0).data(Qt::ToolTipRole).toString().contains("127.0.0.2"));
}

QTEST_GUILESS_MAIN(TestSearchResults)
#include "tst_searchresults.moc"
