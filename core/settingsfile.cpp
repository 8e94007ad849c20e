#include "core/settingsfile.h"

#include "core/inifile.h"
#include "core/mornerror.h"

#include <array>

namespace {

struct KeyField
{
    const char *key;
    QByteArray PeerSettings::*field;
};

// The keys in the order in which they are read and written.
const auto kKeys = std::to_array<KeyField>({
    {"ID", &PeerSettings::id},
    {"ShareDir", &PeerSettings::shareDir},
    {"MaxClient", &PeerSettings::maxClient},
    {"MaxUpSpeed", &PeerSettings::maxUpSpeed},
    {"MaxDownSpeed", &PeerSettings::maxDownSpeed},
    {"DownDir", &PeerSettings::downDir},
    {"TempDir", &PeerSettings::tempDir},
    {"Discovery", &PeerSettings::discovery},
});

// Keys a file need not hold: written only when they differ from the default or the file holds
// them already, so that a file written by a copy without them keeps its shape.
bool optionalKey(const char *key)
{
    return qstrcmp(key, "Discovery") == 0;
}

} // namespace

SettingsFile::SettingsFile(const QString &path) : m_path(path)
{}

PeerSettings SettingsFile::read() const
{
    IniFile ini(m_path);
    if (ini.load() == IniFile::LoadResult::Unreadable)
        throw MornetError(QStringLiteral("Cannot open file %1").arg(m_path));
    const PeerSettings defaults;
    PeerSettings settings;
    for (const KeyField &entry : kKeys)
        settings.*entry.field = ini.value(kSection, entry.key, defaults.*entry.field);
    return settings;
}

void SettingsFile::write(const PeerSettings &settings) const
{
    const MornetError failure(QStringLiteral("Unable to write to %1").arg(m_path));
    IniFile ini(m_path);
    // Lines of a file that cannot be read now would be lost by writing over it.
    if (ini.load() == IniFile::LoadResult::Unreadable)
        throw failure;
    bool allWritten = true;
    const PeerSettings defaults;
    for (const KeyField &entry : kKeys) {
        if (optionalKey(entry.key) && settings.*entry.field == defaults.*entry.field &&
            ini.value(kSection, entry.key, "\n") == "\n")
            continue;
        allWritten = ini.setValue(kSection, entry.key, settings.*entry.field) && allWritten;
    }
    if (!ini.save() || !allWritten)
        throw failure;
}
