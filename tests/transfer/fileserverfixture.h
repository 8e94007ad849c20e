#pragma once

#include "common/recorders.h"
#include "transfer/fileprotocol.h"
#include "transfer/fileserver.h"

#include <QtTest>

#include <sys/types.h>

#include <memory>

// A file server on a free loopback port over a folder of its own ("share" with files of the
// sizes that matter, "down", and a file outside both), checked after each test to have closed
// every connection and every file it opened.
namespace fileserverfixture {

inline constexpr int kWaitMs = 5000;
inline constexpr uid_t kNobody = 65534;

// Bytes beyond what the kernel buffers can hold, so that some must wait on the sending side.
inline constexpr qsizetype kSlack = 8 << 20;

// The largest size a TCP buffer can grow to: the last of the three numbers in the setting.
inline qsizetype kernelBufferMax(const char *setting)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(setting));
    if (!file.open(QIODevice::ReadOnly))
        return 32 << 20;
    return file.readAll().simplified().split(' ').last().toLongLong();
}

inline int openDescriptorCount()
{
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

} // namespace fileserverfixture

// The test classes derive from it and call these from their initTestCase, init and cleanup.
class FileServerFixture : public QObject
{
protected:
    void makeFolders();
    void startServer();
    void checkAllClosed();
    void write(const QString &relative, const QByteArray &bytes);
    QByteArray announced(const QString &name) const;

    QTemporaryDir m_root;
    RecordingDisplay m_display;
    std::unique_ptr<FileServer> m_server;
    int m_startDescriptors = 0;
};

inline void FileServerFixture::write(const QString &relative, const QByteArray &bytes)
{
    QFile file(m_root.filePath(relative));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

inline QByteArray FileServerFixture::announced(const QString &name) const
{
    return QFile::encodeName(m_root.filePath("share")) + "\\" + name.toLocal8Bit();
}

inline void FileServerFixture::makeFolders()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir(m_root.path()).mkpath("share") && QDir(m_root.path()).mkpath("down"));
    write("share/empty.bin", {});
    QByteArray pattern;
    for (int i = 0; i < 300000; ++i)
        pattern.append(char(i * 7 % 251));
    write("share/exact.bin", pattern.first(FileProtocol::kChunkLimit));
    write("share/over.bin", pattern.first(FileProtocol::kChunkLimit + 1));
    write("share/large.bin", pattern.first(250000));
    write("outside.txt", "secret");
}

inline void FileServerFixture::startServer()
{
    m_display = RecordingDisplay();
    const QString share = m_root.filePath("share");
    const QString down = m_root.filePath("down");
    m_server = std::make_unique<FileServer>(&m_display);
    m_server->setFolders(share, down);
    QVERIFY(m_server->listen(0, QHostAddress::LocalHost));
    m_startDescriptors = fileserverfixture::openDescriptorCount();
}

inline void FileServerFixture::checkAllClosed()
{
    // Every connection is gone and no file was left open.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clients()->count(), 0, fileserverfixture::kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fileserverfixture::openDescriptorCount(), m_startDescriptors,
                              fileserverfixture::kWaitMs);
    m_server.reset();
}
