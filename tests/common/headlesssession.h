#pragma once

#include "core/messagedisplay.h"
#include "core/peersettings.h"
#include "session/mornetsession.h"

#include <QString>

#include <memory>

// What one copy of the program without its window is started with: its program file lies in
// folder, it listens on the ports given (0: free ones), dials other copies on the ports given and
// is seen by them under ownAddress.
inline SessionOptions headlessOptions(const QString &folder, MessageDisplay *display,
                                      const QString &ownAddress, quint16 dialControl = 0,
                                      quint16 dialFile = 0)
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
    return options;
}

// One copy of the program without its window, listening on free ports. Its parts are wired
// exactly as in the program.
inline std::unique_ptr<MornetSession> headlessSession(const QString &folder,
                                                      MessageDisplay *display,
                                                      const QString &ownAddress,
                                                      quint16 dialControl = 0, quint16 dialFile = 0)
{
    return std::make_unique<MornetSession>(
        headlessOptions(folder, display, ownAddress, dialControl, dialFile));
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
