#pragma once

#include <QByteArray>
#include <QString>

// The settings of section PEER, as bytes exactly as stored. A default-made value holds
// the defaults that a missing key gives. The window shows them in its "Setting" fields.
struct PeerSettings
{
    QByteArray id = "none";         // ID -> edtPeerID
    QByteArray shareDir;            // ShareDir -> edtShareDir
    QByteArray maxClient = "10";    // MaxClient -> edtMaxClnt
    QByteArray maxUpSpeed = "50";   // MaxUpSpeed -> edtMaxUp
    QByteArray maxDownSpeed = "50"; // MaxDownSpeed -> edtMaxDown
    QByteArray downDir;             // DownDir -> edtDownDir
    QByteArray tempDir;             // TempDir -> edtTmpDir
    // Discovery -> chkDiscovery: "0" keeps this copy silent on the LAN; anything else lets it
    // announce itself and find the others.
    QByteArray discovery = "1";

    friend bool operator==(const PeerSettings &, const PeerSettings &) = default;
};

// Fills each exactly empty directory setting (share, download, temporary, in that order) with
// the folder of that name beside the program ("ShareDir", "Down", "Temp") when such a directory
// exists. A setting that holds anything, even a path that no longer exists, is left alone.
// Nothing is created. programFolder ends with its separator.
void applyDefaultDirectories(PeerSettings &settings, const QString &programFolder);
