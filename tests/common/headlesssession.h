#pragma once

#include "core/messagedisplay.h"
#include "core/peersettings.h"
#include "session/mornetsession.h"

#include <QString>

#include <memory>

// One copy of the program without its window: a session whose program file lies in folder,
// listening on free ports, dialling other copies on the ports given and seen by them under
// ownAddress. Its parts are wired exactly as in the program.
inline std::unique_ptr<MornetSession> headlessSession(const QString &folder,
                                                      MessageDisplay *display,
                                                      const QString &ownAddress,
                                                      quint16 dialControl = 0, quint16 dialFile = 0)
{
    SessionOptions options;
    options.programPath = folder + QStringLiteral("/mornet");
    options.controlPort = 0;
    options.filePort = 0;
    options.display = display;
    options.dialControlPort = dialControl;
    options.dialFilePort = dialFile;
    options.localAddress = ownAddress;
    options.hostAddress = ownAddress.toLatin1();
    return std::make_unique<MornetSession>(options);
}

// What a user would type into the setting fields: the chat name and the two folders.
inline void setSessionSettings(MornetSession &session, const QByteArray &name,
                               const QString &shareDir, const QString &downDir)
{
    PeerSettings settings = session.settings();
    settings.id = name;
    settings.shareDir = shareDir.toLocal8Bit();
    settings.downDir = downDir.toLocal8Bit();
    session.setSettings(settings);
}
