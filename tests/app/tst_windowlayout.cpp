// The window's layout at its sizes: the default size as the system sets it, a smallest size at
// which every control is whole and none overlaps another, and the room of a large window going to
// the lists, logs and chat.
#include "app/tfrmmain.h"
#include "app/windowfixture.h"

#include <QLayout>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <memory>

namespace {

// The window's own controls and the boxes they sit in; the inner parts of a control (a list's
// scroll bars, a tab bar) are left to Qt.
bool isOwnPart(const QWidget *w, const QWidget *window)
{
    if (w->isWindow() || w->objectName().startsWith(QLatin1StringView("qt_")))
        return false;
    for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        const QByteArrayView kind(p->metaObject()->className());
        if (kind != "QWidget" && kind != "QFrame" && kind != "PanelStatusBar" &&
            kind != "QStackedWidget" && kind != "QTabWidget")
            return false;
    }
    return true;
}

// Speed buttons overlap their left neighbour by one pixel by design.
bool overlaps(const QWidget *a, const QWidget *b)
{
    const QRect shared = a->geometry().intersected(b->geometry());
    if (shared.isEmpty())
        return false;
    const bool speedButtons = a->parentWidget()->objectName() == u"CoolBar1";
    return !(speedButtons && shared.width() <= 1);
}

QString where(const QWidget *w)
{
    QString path = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                             : w->objectName();
    return path + QStringLiteral(" in ") + w->parentWidget()->objectName();
}

void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
}

} // namespace

class TestWindowLayout : public QObject, protected WindowFixture
{
    Q_OBJECT

private:
    // Every visible part of the window's current tab and frame: none outside its parent, no two
    // siblings over each other. Returns what failed, empty when nothing did.
    QStringList faults(QWidget *window)
    {
        QStringList found;
        QHash<QWidget *, QList<QWidget *>> siblings;
        for (QWidget *w : window->findChildren<QWidget *>()) {
            if (!w->isVisible() || !isOwnPart(w, window))
                continue;
            if (!w->parentWidget()->rect().contains(w->geometry()))
                found << where(w) + QStringLiteral(" is outside its parent");
            siblings[w->parentWidget()].append(w);
        }
        for (const QList<QWidget *> &group : std::as_const(siblings)) {
            for (qsizetype i = 0; i < group.size(); ++i) {
                for (qsizetype j = i + 1; j < group.size(); ++j) {
                    if (overlaps(group.at(i), group.at(j)))
                        found << where(group.at(i)) + QStringLiteral(" overlaps ") +
                                     where(group.at(j));
                }
            }
        }
        return found;
    }

    // The sizes of the lists and logs on every tab, at the window's current size.
    QHash<QString, QSize> growingSizes(TfrmMain *w)
    {
        QHash<QString, QSize> sizes;
        auto *tabs = control<QTabWidget>(w, "PageControl1");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle();
            for (const char *name : {"lstSearch", "lstServer", "lstOnline", "lstAllPeer",
                                     "memoChat", "lstDown", "memoLog", "DirectoryListBox1"}) {
                auto *c = control<QWidget>(w, name);
                if (c->isVisible())
                    sizes.insert(QString::fromLatin1(name), c->size());
            }
        }
        return sizes;
    }

private slots:
    void init() { setUpFixture(); }

    void nothingOverlapsAtTheSmallestSize();
    void roomGoesToListsAndLogs();
};

void TestWindowLayout::nothingOverlapsAtTheSmallestSize()
{
    auto w = startWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->size(), QSize(722, 529));
    const QSize smallest = w->minimumSize();
    // The window can be made smaller than its default size, both ways.
    QVERIFY2(smallest.width() < 722 && smallest.height() < 529,
             qPrintable(QStringLiteral("%1x%2").arg(smallest.width()).arg(smallest.height())));
    auto *tabs = control<QTabWidget>(w.get(), "PageControl1");
    for (const QSize size : {QSize(722, 529), smallest}) {
        w->resize(size);
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle();
            QCOMPARE(w->size(), size);
            const QStringList found = faults(w.get());
            QVERIFY2(found.isEmpty(), qPrintable(tabs->tabText(i) + QStringLiteral(": ") +
                                                 found.join(QStringLiteral("; "))));
        }
    }
    // The Down tab's figures stay each on a row of its own, the Speed row included.
    tabs->setCurrentIndex(4);
    settle();
    int lastBottom = -1;
    for (const char *name : {"lb_filename", "lb_size", "lb_receive", "lb_fast"}) {
        auto *value = control<QWidget>(w.get(), name);
        QVERIFY2(value->isVisible() && value->height() > 0, name);
        QVERIFY2(value->y() > lastBottom, name);
        lastBottom = value->geometry().bottom();
    }
}

void TestWindowLayout::roomGoesToListsAndLogs()
{
    auto w = startWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QHash<QString, QSize> normal = growingSizes(w.get());
    QCOMPARE(normal.size(), 8);
    w->resize(1400, 1000);
    const QHash<QString, QSize> large = growingSizes(w.get());
    QCOMPARE(large.keys().size(), 8);
    for (auto it = normal.cbegin(); it != normal.cend(); ++it) {
        const QSize now = large.value(it.key());
        QVERIFY2(now.width() >= it->width() && now.height() >= it->height(), qPrintable(it.key()));
        QVERIFY2(now.width() * now.height() > it->width() * it->height(), qPrintable(it.key()));
    }
    // The log that once kept 385 pixels grows with the window.
    QVERIFY(large.value(QStringLiteral("memoLog")).width() >
            normal.value(QStringLiteral("memoLog")).width());
    // Back at the default size, it is about as wide as it was.
    w->resize(722, 529);
    QVERIFY(qAbs(growingSizes(w.get()).value(QStringLiteral("memoLog")).width() - 385) <= 15);
}

QTEST_MAIN(TestWindowLayout)
#include "tst_windowlayout.moc"
