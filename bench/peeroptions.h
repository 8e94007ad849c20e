/*
 * Turns a benchmark peer's command line into a PeerOptions in one pass over key and value pairs.
 * Network keys go straight into the embedded SessionOptions, while the folder and chat name stay
 * beside it. A field whose key is absent keeps what the caller passed in, except controlPort and
 * filePort, which parse() resets first.
 */
#pragma once

#include "app/urlopener.h"
#include "session/mornetsession.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What bench_peer is started with: its folder, its chat name and the session's ports.
// The benchmark opens no web page.
class NoUrls : public UrlOpener
{
public:
    void open(const QUrl &) override {}
};

struct PeerOptions
{
    QString dir;
    QByteArray name = "bench";
    SessionOptions session;
};

// Reads "--key value" pairs; false on an unknown key or without --dir.
inline bool parse(const QStringList &args, PeerOptions &options)
{
    // Both ports are zeroed before the loop, so that --control and --file can still override them.
    options.session.controlPort = 0;
    options.session.filePort = 0;
    // Pairs start at 1, after the program's name. An unknown key ends the loop, and options then
    // keeps the values read before it.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &key = args[i];
        const QString &value = args[i + 1];
        if (key == QLatin1String("--dir"))
            options.dir = value;
        else if (key == QLatin1String("--name"))
            options.name = value.toLatin1();
        else if (key == QLatin1String("--host"))
            options.session.hostAddress = value.toLatin1();
        else if (key == QLatin1String("--control"))
            options.session.controlPort = quint16(value.toUInt());
        else if (key == QLatin1String("--file"))
            options.session.filePort = quint16(value.toUInt());
        else if (key == QLatin1String("--dial-control"))
            options.session.dialControlPort = quint16(value.toUInt());
        else if (key == QLatin1String("--dial-file"))
            options.session.dialFilePort = quint16(value.toUInt());
        else if (key == QLatin1String("--discovery"))
            options.session.discovery = value == QLatin1String("on");
        else if (key == QLatin1String("--discovery-port"))
            options.session.discoveryPort = quint16(value.toUInt());
        else
            return false;
    }
    // An empty --dir value is refused like a missing one.
    return !options.dir.isEmpty();
}
