/*
 * Gives each test a throw-away program folder and a window whose boxes, web pages and notices end
 * up in lists the test can compare. setUpFixture() has to come before path() and startWindow(), as
 * both dereference m_dir. The session and window receive addresses of the recorders, so a
 * StartedWindow must be gone before the fixture is.
 */
#pragma once

// What every window test starts from: a program folder of its own, recorders for boxes and web
// pages, and a window together with the session it shows.
#include "app/tfrmmain.h"
#include "common/recorders.h"
#include "session/mornetsession.h"

#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QStringList rowsOf(QAbstractItemView *view)
{
    QStringList rows;
    for (int i = 0; i < view->model()->rowCount(); ++i)
        rows << view->model()->index(i, 0).data().toString();
    return rows;
}

inline void selectRow(QAbstractItemView *view, int row)
{
    view->setCurrentIndex(view->model()->index(row, 0));
}

} // namespace

// A window together with the session it shows; the window goes first.
struct StartedWindow
{
    // Members die in reverse order, so the session that the window refers to outlives it. Move
    // assignment replaces the session first, so assign only to an empty StartedWindow.
    std::unique_ptr<MornetSession> session;
    std::unique_ptr<TfrmMain> window;

    TfrmMain *get() const { return window.get(); }
    TfrmMain *operator->() const { return window.get(); }
};

class WindowFixture
{
protected:
    void setUpFixture()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_display = RecordingDisplay();
        m_urls = RecordingUrlOpener();
        m_notices = RecordingNotifier();
    }

    StartedWindow startWindow()
    {
        SessionOptions options;
        options.programPath = m_dir->filePath(QStringLiteral("mornet"));
        // Port 0 lets the system pick a free port, so runs side by side do not collide.
        options.controlPort = 0;
        options.filePort = 0;
        options.display = &m_display;
        StartedWindow started;
        started.session = std::make_unique<MornetSession>(options);
        started.window = std::make_unique<TfrmMain>(*started.session, &m_urls, &m_notices);
        return started;
    }

    template <typename T>
    T *control(TfrmMain *w, const char *name)
    {
        // findChild() matches type as well as name; a miss ends the whole run through qFatal(), so
        // callers need no null check.
        T *c = w->findChild<T *>(QString::fromLatin1(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }

    QString path(const char *name) const { return m_dir->filePath(QString::fromLatin1(name)); }

    std::unique_ptr<QTemporaryDir> m_dir;
    RecordingDisplay m_display;
    RecordingUrlOpener m_urls;
    RecordingNotifier m_notices;
};
