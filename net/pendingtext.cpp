#include "net/pendingtext.h"

#include "net/controlmessage.h"

#include <utility>

PendingText::Cut PendingText::append(QByteArrayView bytes)
{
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

QByteArray PendingText::take(Cut cut)
{
    const qsizetype split = cut == Cut::BeforeLastMessage ? lastMessageStart(m_text) : 0;
    if (split <= 0)
        return std::exchange(m_text, QByteArray());
    QByteArray text = m_text.first(split);
    m_text.remove(0, split);
    return text;
}
