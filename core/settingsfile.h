#pragma once

#include "core/peersettings.h"

#include <QString>

// Reads and writes the settings of section PEER in the settings file, in the order of the keys
// (ID, ShareDir, MaxClient, MaxUpSpeed, MaxDownSpeed, DownDir, TempDir, Discovery; the last is
// written only when it is off or the file holds it already). Each call is
// one whole read or one whole write: the file is loaded once and, for a write, saved once.
class SettingsFile
{
public:
    static constexpr const char *kSection = "PEER";

    explicit SettingsFile(const QString &path);

    const QString &path() const { return m_path; }

    // A missing file, section or key gives its default. Throws MornetError "Cannot open file
    // <path>" when a file is there but cannot be read.
    PeerSettings read() const;

    // Writes every value unchanged, adding what is missing and keeping every other line.
    // Throws MornetError "Unable to write to <path>" when a key cannot be written (a value that
    // holds a line break or a zero byte cannot stand in the file; the others are still written)
    // or the file cannot be saved, in which case the old file stays whole.
    void write(const PeerSettings &settings) const;

private:
    QString m_path;
};
