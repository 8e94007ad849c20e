/*
 * Checks the recursive scan of a share, which sorts what it finds into announced and unannounced
 * entries and also lists the folders it visited. The tree is built and walked once in
 * initTestCase, and most tests then query that one stored result. Two tests walk the same tree
 * again, one with depth 0 and one already cancelled. Folder levels appear in entry names as
 * backslashes, which is why real file names holding a backslash get so much attention.
 */
#include "share/sharescan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kHost = "10.0.0.7";

bool writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

// The size is fixed at 2 KB because every non-empty file in the tree has 2048 bytes, so an entry
// here depends on its name alone.
QByteArray entry(const QByteArray &name)
{
    return kHost + " | " + name + " |    2 KB";
}

} // namespace

// The walk through a shared folder's subfolders: the names it gives, what it leaves out, and
// that links neither loop nor lead out of the share.
class TestShareTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void names_data();
    void names();
    void everyFolderOnce();
    void topLevelOnlyWithoutDepth();
    void cancelledWalkStops();

private:
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QTemporaryDir m_dir;
    // Kept apart from m_dir so that links to it really leave the share.
    QTemporaryDir m_outside;
    // Result of the full walk, filled at the end of initTestCase and only read afterwards.
    ShareTree m_tree;
};

void TestShareTree::initTestCase()
{
    QVERIFY(m_dir.isValid() && m_outside.isValid());
    QDir root(m_dir.path());
    QVERIFY(root.mkpath("share/photos/2024"));
    // Nine nested folders, one more than the walk enters: a file in folder 8 is announced, while
    // one in folder 9 is not seen at all.
    QVERIFY(root.mkpath("share/1/2/3/4/5/6/7/8/9"));
    QVERIFY(root.mkpath(QStringLiteral("share/a\\b")));
    QVERIFY(root.mkpath("share/odd#dir"));
    QVERIFY(writeFile(path("share/top.txt"), 2048));
    QVERIFY(writeFile(path("share/photos/sea.jpg"), 2048));
    QVERIFY(writeFile(path("share/photos/river.jpg"), 2048));
    QVERIFY(writeFile(path("share/photos/2024/snow.jpg"), 2048));
    QVERIFY(writeFile(path("share/photos/empty.jpg"), 0));
    QVERIFY(writeFile(path("share/photos/.sea.jpg.mornet-part"), 2048));
    QVERIFY(writeFile(path("share/1/2/3/4/5/6/7/8/deep.txt"), 2048));
    QVERIFY(writeFile(path("share/1/2/3/4/5/6/7/8/9/deeper.txt"), 2048));
    // Names the server could not map back to one file only.
    QVERIFY(writeFile(path(QStringLiteral("share/photos\\sea.jpg")), 2048));
    // The folder's own backslash makes the entry "a\b\c.txt", which would equally describe a file
    // c.txt in folder b within a.
    QVERIFY(writeFile(path(QStringLiteral("share/a\\b/c.txt")), 2048));
    QVERIFY(writeFile(path(QStringLiteral("share/photos/x\\y.txt")), 2048));
    QVERIFY(writeFile(path("share/odd#dir/f.txt"), 2048));
    // Links: a loop back to the top, a folder and a file outside, a file inside.
    QVERIFY(writeFile(m_outside.filePath("secret.txt"), 2048));
    // Following this link would lead back to the share's top and from there to photos again,
    // without end.
    QVERIFY(QFile::link(path("share"), path("share/photos/loop")));
    QVERIFY(QFile::link(m_outside.path(), path("share/photos/away")));
    QVERIFY(QFile::link(m_outside.filePath("secret.txt"), path("share/photos/secret.txt")));
    QVERIFY(QFile::link(path("share/top.txt"), path("share/photos/top-link.txt")));
    // The walk has to come after the last file and link, since the tests look only at this result.
    m_tree = scanShareTree(path("share"), kHost, kMaxShareDepth);
}

// Unannounced means found by the walk but kept in its second list, while absent means in neither
// list. Names that are ambiguous belong to the former; empty files, partial downloads and links
// leading outside belong to the latter.
void TestShareTree::names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("state"); // announced, unannounced or absent
    QTest::newRow("top") << QByteArray("top.txt") << "announced";
    QTest::newRow("one folder down") << QByteArray("photos\\river.jpg") << "announced";
    QTest::newRow("two folders down") << QByteArray("photos\\2024\\snow.jpg") << "announced";
    QTest::newRow("eight folders down")
        << QByteArray("1\\2\\3\\4\\5\\6\\7\\8\\deep.txt") << "announced";
    QTest::newRow("nine folders down")
        << QByteArray("1\\2\\3\\4\\5\\6\\7\\8\\9\\deeper.txt") << "absent";
    QTest::newRow("empty file") << QByteArray("photos\\empty.jpg") << "absent";
    QTest::newRow("partial download") << QByteArray("photos\\.sea.jpg.mornet-part") << "absent";
    QTest::newRow("a top-level name equal to it") << QByteArray("photos\\sea.jpg") << "unannounced";
    QTest::newRow("folder name with a backslash") << QByteArray("a\\b\\c.txt") << "unannounced";
    QTest::newRow("file name with a backslash") << QByteArray("photos\\x\\y.txt") << "unannounced";
    QTest::newRow("folder name no entry carries") << QByteArray("odd#dir\\f.txt") << "unannounced";
    QTest::newRow("file link out of the share") << QByteArray("photos\\secret.txt") << "absent";
    QTest::newRow("folder link out of the share")
        << QByteArray("photos\\away\\secret.txt") << "absent";
    // The link's target is top.txt, which is announced as well, so one file may appear under two
    // names when a link stays inside the share.
    QTest::newRow("file link inside the share")
        << QByteArray("photos\\top-link.txt") << "announced";
    QTest::newRow("through a loop") << QByteArray("photos\\loop\\top.txt") << "absent";
}

void TestShareTree::names()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, state);
    const bool announced = m_tree.announced.contains(entry(name));
    const bool unannounced = m_tree.unannounced.contains(entry(name));
    // The top-level file "photos\\sea.jpg" is announced under its own name: the file in the
    // subfolder of the same name is the one left out.
    if (name == "photos\\sea.jpg") {
        // This entry is in both lists, once each. The general check below looks at the announced
        // list first and would never notice the unannounced twin.
        QCOMPARE(m_tree.announced.count(entry(name)), 1);
        QCOMPARE(m_tree.unannounced.count(entry(name)), 1);
        return;
    }
    QCOMPARE(announced ? "announced" : unannounced ? "unannounced" : "absent", state);
}

void TestShareTree::everyFolderOnce()
{
    QStringList folders = m_tree.folders;
    // Checked before sorting, because the walk must report the share itself first.
    QCOMPARE(folders.constFirst(), path("share"));
    std::sort(folders.begin(), folders.end());
    QVERIFY(std::adjacent_find(folders.begin(), folders.end()) == folders.end());
    QVERIFY(folders.contains(path("share/photos/2024")));
    QVERIFY(folders.contains(path("share/1/2/3/4/5/6/7/8")));
    // Folder 9 lies beyond the depth limit and is not listed, yet cut stays false below: reaching
    // that limit does not set it.
    QVERIFY(!folders.contains(path("share/1/2/3/4/5/6/7/8/9")));
    QVERIFY(!folders.contains(path("share/photos/away")));
    QVERIFY(!folders.contains(path("share/photos/loop")));
    QVERIFY(!m_tree.cut);
    // Every file at most once, whatever the links.
    QByteArrayList all = m_tree.announced + m_tree.unannounced;
    std::sort(all.begin(), all.end());
    // In the sorted list adjacent_find stops at the first equal pair. A duplicate sorting earlier
    // would give a smaller position, and no duplicate at all would give the list's size.
    QCOMPARE(std::adjacent_find(all.begin(), all.end()) - all.begin(),
             // the top-level "photos\\sea.jpg" and its shadowed twin are the one pair
             all.indexOf(entry("photos\\sea.jpg")));
}

// Depth 0 still scans the share's own files. The name with a backslash is announced here too, as
// it belongs to a top-level file and not to a subfolder.
void TestShareTree::topLevelOnlyWithoutDepth()
{
    const ShareTree top = scanShareTree(path("share"), kHost, 0);
    QByteArrayList names = top.announced;
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QByteArrayList{entry("photos\\sea.jpg"), entry("top.txt")}));
    QCOMPARE(top.folders, QStringList{path("share")});
}

// The flag is set before the walk begins, so not even the share's own folder may be listed. The
// walk gets a pointer to it, and the flag must outlive the call.
void TestShareTree::cancelledWalkStops()
{
    const std::atomic<bool> cancel{true};
    const ShareTree tree = scanShareTree(path("share"), kHost, kMaxShareDepth, &cancel);
    QVERIFY(tree.announced.isEmpty() && tree.folders.isEmpty());
}

QTEST_APPLESS_MAIN(TestShareTree)
#include "tst_sharetree.moc"
