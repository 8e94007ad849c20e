#pragma once

#include <QString>
#include <stdexcept>

// A failure that escapes a handler. It carries the text that the exception display shows.
class MornetError : public std::runtime_error
{
public:
    explicit MornetError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}

    const QString &message() const { return m_message; }

private:
    QString m_message;
};
