/*
 * Splits a settings file's bytes into lines, each held with its own line end, and finds and
 * changes keys directly in that list; joining the lines again gives the same bytes. value() and
 * setValue() both use findSection() to get the header's line and findKey() to get the key's line
 * below it. Positions are plain list indexes, so an insertion makes those at or after it stale.
 * Changes stay in memory until save() writes them out.
 */
#include "core/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace {

const QByteArray kNewLineEnd = "\r\n";
const char kCarriageReturn = '\r';
const char kLineFeed = '\n';
const char kZeroByte = '\0';
const char kKeyValueSeparator = '=';
const char kSectionOpen = '[';
const char kSectionClose = ']';
const char kSingleQuote = '\'';
const char kDoubleQuote = '"';

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

// The name of a section header line ("[PEER]", blanks allowed around), or nothing.
std::optional<QByteArrayView> sectionNameOf(QByteArrayView line)
{
    line = trimmed(line);
    if (!line.startsWith(kSectionOpen))
        return std::nullopt;
    // The last closing bracket ends the name, and what follows it is ignored: "[PEER] x" still
    // names PEER.
    const qsizetype close = line.lastIndexOf(kSectionClose);
    if (close < 1)
        return std::nullopt;
    return trimmed(line.sliced(1, close - 1));
}

// The key of a "key=value" line, or nothing for any other line.
std::optional<QByteArrayView> keyOf(QByteArrayView line)
{
    // The first separator counts, so "a=b=c" has the key "a" and the value "b=c".
    const qsizetype separator = line.indexOf(kKeyValueSeparator);
    if (separator < 0)
        return std::nullopt;
    const QByteArrayView key = trimmed(line.first(separator));
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

// The value as the private-profile reading gives it: the text ends at a zero byte, blanks
// around it go, then one pair of equal quotes around the whole of it, then it is cut to size.
QByteArray cleanValue(QByteArrayView raw)
{
    const qsizetype zero = raw.indexOf(kZeroByte);
    if (zero >= 0)
        raw = raw.first(zero);
    raw = trimmed(raw);
    // Blanks are gone by now, so the quotes stand at the ends; blanks inside them stay. The size
    // check keeps a lone quote character from being taken as a pair.
    const bool quoted = raw.size() >= 2 &&
                        (raw.front() == kSingleQuote || raw.front() == kDoubleQuote) &&
                        raw.back() == raw.front();
    if (quoted)
        raw = raw.sliced(1, raw.size() - 2);
    // The cut comes last, so removed blanks and quotes do not count towards the limit.
    return raw.first(qMin(raw.size(), IniFile::kMaxValueBytes)).toByteArray();
}

bool fitsOnOneLine(QByteArrayView text)
{
    return !text.contains(kCarriageReturn) && !text.contains(kLineFeed) &&
           !text.contains(kZeroByte);
}

bool usableName(QByteArrayView name)
{
    // A name with blanks at its ends is refused: lookups compare against trimmed names and would
    // not find it again.
    return fitsOnOneLine(name) && !trimmed(name).isEmpty() && trimmed(name).size() == name.size();
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path)
{}

IniFile::LoadResult IniFile::load()
{
    // Cleared before anything can fail, so after Missing or Unreadable the object is empty and
    // does not hold earlier contents.
    m_lines.clear();
    const QFileInfo info(m_path);
    // Only a regular file is read: a directory is no settings file, and a pipe could block.
    if (!info.exists() || !info.isFile())
        return LoadResult::Missing;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return LoadResult::Unreadable;
    const QByteArray contents = file.readAll();
    // readAll() has no failure result of its own; without this check a partly read file would pass
    // as loaded.
    if (file.error() != QFileDevice::NoError)
        return LoadResult::Unreadable;
    setText(contents);
    return LoadResult::Loaded;
}

bool IniFile::save() const
{
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray contents = text();
    // Returning before commit() discards the new content and leaves the file at the path
    // untouched.
    if (file.write(contents) != contents.size())
        return false;
    return file.commit();
}

void IniFile::setText(const QByteArray &text)
{
    m_lines.clear();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != kCarriageReturn && c != kLineFeed)
            continue;
        const bool crLf =
            c == kCarriageReturn && i + 1 < text.size() && text.at(i + 1) == kLineFeed;
        const qsizetype endLength = crLf ? 2 : 1;
        m_lines.append({text.sliced(start, i - start), text.sliced(i, endLength)});
        // Steps over the second byte of a CR LF: with the CR at 3, i becomes 4 and the next line
        // starts at 5.
        i += endLength - 1;
        start = i + 1;
    }
    // Only a last line without a line end is left here; a text that ends in one adds no empty
    // line.
    if (start < text.size())
        m_lines.append({text.sliced(start), QByteArray()});
}

QByteArray IniFile::text() const
{
    QByteArray result;
    for (const Line &line : m_lines)
        result += line.text + line.end;
    return result;
}

QByteArray IniFile::value(QByteArrayView section, QByteArrayView key,
                          const QByteArray &defaultValue) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return defaultValue;
    const qsizetype line = findKey(header, key);
    if (line < 0)
        return defaultValue;
    const QByteArray &text = m_lines.at(line).text;
    // The default stands for a missing key only: a line "key=" gives an empty value.
    return cleanValue(QByteArrayView(text).sliced(text.indexOf(kKeyValueSeparator) + 1));
}

bool IniFile::setValue(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    // All checks come before the first change, so a refusal leaves the lines as they were. A
    // separator inside the key would end it too early when read back.
    if (!usableName(section) || section.contains(kSectionClose) || !usableName(key) ||
        key.contains(kKeyValueSeparator) || !fitsOnOneLine(value))
        return false;
    // The value is written as given, without added quotes, so value() still takes outer blanks and
    // one enclosing pair of quotes off it.
    const QByteArray line = key.toByteArray() + kKeyValueSeparator + value.toByteArray();
    qsizetype header = findSection(section);
    if (header < 0) {
        insertLine(m_lines.size(), kSectionOpen + section.toByteArray() + kSectionClose);
        header = m_lines.size() - 1;
    }
    const qsizetype existing = findKey(header, key);
    if (existing >= 0) {
        // Only the text is replaced; the line keeps its own line end, while the key takes the
        // caller's spelling.
        m_lines[existing].text = line;
        return true;
    }
    // A new key goes after the section's last non-blank line, so blank lines that set the
    // next section apart stay where they are.
    qsizetype last = header;
    const qsizetype end = sectionEnd(header);
    // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, last becomes 1
    // and the new key goes in at 2. In an empty section it follows the header.
    for (qsizetype i = header + 1; i < end; ++i) {
        if (!trimmed(m_lines.at(i).text).isEmpty())
            last = i;
    }
    insertLine(last + 1, line);
    return true;
}

qsizetype IniFile::findSection(QByteArrayView section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionNameOf(m_lines.at(i).text);
        // The first header of that name wins; a later section with the same name is not searched.
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

qsizetype IniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < m_lines.size() && !sectionNameOf(m_lines.at(i).text))
        ++i;
    return i;
}

qsizetype IniFile::findKey(qsizetype header, QByteArrayView key) const
{
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        // Lines without a key, such as blank ones, are passed over.
        const auto name = keyOf(m_lines.at(i).text);
        if (name && sameName(*name, key))
            return i;
    }
    return -1;
}

void IniFile::insertLine(qsizetype at, const QByteArray &text)
{
    // The line before may be the file's last one without a line end: it gets one first.
    if (at > 0 && m_lines.at(at - 1).end.isEmpty())
        m_lines[at - 1].end = kNewLineEnd;
    m_lines.insert(at, {text, kNewLineEnd});
}
