#include "net/pendingtext.h"

#include "net/controlmessage.h"

#include <utility>

PendingText::Cut PendingText::append(QByteArrayView bytes)
{
    if (m_dropping)
        return appendDropping(bytes);
    const qsizetype newBytesFrom = m_text.size();
    m_text.append(bytes);
    if (m_text.endsWith(ControlTag::kRequestInfo) || m_text.endsWith(OwnListTag::kRequestOwn) ||
        m_text.endsWith(OwnListTag::kOwnListEnd))
        return Cut::Whole;
    // The text never holds a whole "#MSG#" before these bytes came, so only a tag that ends
    // among the new bytes can be new: look from just before them, never at the whole text.
    const qsizetype from = qMax<qsizetype>(0, newBytesFrom - (ControlTag::kMsg.size() - 1));
    if (m_text.indexOf(ControlTag::kMsg, from) >= 0)
        return Cut::Whole;
    return m_text.size() > m_cap ? Cut::BeforeLastMessage : Cut::None;
}

PendingText::Cut PendingText::appendDropping(QByteArrayView bytes)
{
    // The tag of the next message may have begun in the bytes dropped last.
    m_carry.append(bytes);
    const qsizetype next = firstMessageStart(m_carry);
    if (next < 0) {
        const qsizetype keep = std::min<qsizetype>(m_carry.size(), kLongestTagBytes - 1);
        m_dropped += m_carry.size() - keep;
        m_carry = m_carry.last(keep);
        return Cut::None;
    }
    m_dropping = false;
    m_dropped += next;
    const QByteArray rest = std::exchange(m_carry, QByteArray()).sliced(next);
    return append(rest);
}

QByteArray PendingText::take(Cut cut)
{
    const qsizetype split = cut == Cut::BeforeLastMessage ? lastMessageStart(m_text) : 0;
    if (cut == Cut::BeforeLastMessage && split <= 0) {
        // One message longer than the cap: cut, it would come back as two rows; taken whole,
        // it would have no bound. It goes, and what is still to come of it follows.
        m_dropping = true;
        m_dropStart = m_text.size();
        m_carry = m_text.last(std::min<qsizetype>(m_text.size(), kLongestTagBytes - 1));
        m_dropped += m_text.size() - m_carry.size();
        m_text = QByteArray();
        return {};
    }
    if (split <= 0)
        return std::exchange(m_text, QByteArray());
    QByteArray text = m_text.first(split);
    m_text.remove(0, split);
    return text;
}
