#pragma once

#include "app/tfrmmain.h"
#include "common/recorders.h"
#include "session/mornetsession.h"
#include "session/searchresults.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// One complete copy of the program (its window included) in a folder of its own, dialling other
// copies on the ports they picked and seen by them under a loopback address of its own.
struct Copy
{
    Copy(const QByteArray &peerName, const QString &ownAddress, quint16 dialControl = 0,
         quint16 dialFile = 0)
    {
        QDir(dir.path()).mkdir(QStringLiteral("share"));
        QDir(dir.path()).mkdir(QStringLiteral("down"));
        QFile ini(dir.filePath(QStringLiteral("mornet.INI")));
        if (ini.open(QIODevice::WriteOnly)) {
            ini.write("[PEER]\r\nID=" + peerName + "\r\nShareDir=" + sharePath().toLocal8Bit() +
                      "\r\nDownDir=" + downPath().toLocal8Bit() + "\r\n");
            ini.close();
        }
        options.programPath = dir.filePath(QStringLiteral("mornet"));
        options.controlPort = 0;
        options.filePort = 0;
        options.display = &display;
        options.dialControlPort = dialControl;
        options.dialFilePort = dialFile;
        options.localAddress = ownAddress;
        options.hostAddress = ownAddress.toLatin1();
    }

    // Files to share must be in place before the window starts: the scan runs at start.
    void share(const QString &name, const QByteArray &content)
    {
        QFile f(QDir(sharePath()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(content), content.size());
    }

    void start()
    {
        session = std::make_unique<MornetSession>(options);
        window = std::make_unique<TfrmMain>(*session, &urls, &notices);
    }
    // Closes the copy as the program ends: its ports are free afterwards.
    void end()
    {
        window.reset();
        session.reset();
    }

    QString sharePath() const { return dir.filePath(QStringLiteral("share")); }
    QString downPath() const { return dir.filePath(QStringLiteral("down")); }

    template <typename T>
    T *control(const char *name) const
    {
        T *c = window->findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }

    QStringList rows(const char *list) const
    {
        QStringList out;
        QAbstractItemModel *m = control<QAbstractItemView>(list)->model();
        for (int i = 0; i < m->rowCount(); ++i) {
            // The results table shows each entry in columns; the entry itself is still there.
            const QVariant entry = m->index(i, 0).data(SearchResults::EntryRole);
            out << (entry.isValid() ? entry : m->index(i, 0).data()).toString();
        }
        return out;
    }

    // The first row of list whose text holds needle, or -1.
    int rowOf(const char *list, const QString &needle) const
    {
        const QStringList texts = rows(list);
        for (int i = 0; i < texts.size(); ++i) {
            if (texts.at(i).contains(needle))
                return i;
        }
        return -1;
    }

    void select(const char *list, int row) const
    {
        auto *view = control<QAbstractItemView>(list);
        view->setCurrentIndex(view->model()->index(row, 0));
    }

    void click(const char *button) { control<QAbstractButton>(button)->click(); }

    QTemporaryDir dir;
    RecordingDisplay display;
    RecordingUrlOpener urls;
    RecordingNotifier notices;
    SessionOptions options;
    std::unique_ptr<MornetSession> session;
    std::unique_ptr<TfrmMain> window;
};
