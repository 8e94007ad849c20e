#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// One settings file in the private-profile (INI) format, held in memory between one load and
// one save. It keeps the private-profile rules: section and key are found without regard to
// letter case, reading removes the blanks around a value and one pair of quotes enclosing it and
// yields at most kMaxValueBytes, and writing replaces only the key's own line. Every other line
// is written back byte for byte with its own line end; lines the file did not have end with
// CR LF. Values are bytes; nothing is decoded.
class IniFile
{
public:
    // A value read yields at most this many bytes, as through a buffer of 2,048 with its zero.
    static constexpr qsizetype kMaxValueBytes = 2047;

    enum class LoadResult {
        Loaded,    // the file was read
        Missing,   // no file there (nothing, or not a regular file): reads as empty
        Unreadable // a file is there but could not be read
    };

    explicit IniFile(const QString &path);

    const QString &path() const { return m_path; }

    // Replaces what the object holds with the file's contents (nothing when it is missing).
    LoadResult load();
    // Writes what the object holds atomically: on failure the old file stays whole.
    bool save() const;

    // Takes text as the file's contents, or gives the contents as they would be saved.
    void setText(const QByteArray &text);
    QByteArray text() const;

    QByteArray value(QByteArrayView section, QByteArrayView key,
                     const QByteArray &defaultValue) const;
    // Replaces the key's line where it stands, or adds the key (and the section) when missing.
    // False, and nothing changed, when the value cannot stand on one line (line break or zero
    // byte) or the names are not usable as section or key.
    bool setValue(QByteArrayView section, QByteArrayView key, QByteArrayView value);

private:
    struct Line
    {
        QByteArray text; // without its line end
        QByteArray end;  // "\r\n", "\r", "\n", or empty for a last line without one
    };

    qsizetype findSection(QByteArrayView section) const;
    qsizetype sectionEnd(qsizetype header) const;
    qsizetype findKey(qsizetype header, QByteArrayView key) const;
    void insertLine(qsizetype at, const QByteArray &text);

    QString m_path;
    QList<Line> m_lines;
};
