#include "core/messagedisplay.h"

#include "core/apptitle.h"

#include <QDebug>

QString exceptionText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void printReport(const QString &text)
{
    // Through Qt's messages, so that a line written here reaches whatever handler is installed
    // (standard error by default), the same way for every line the program writes there.
    qWarning().noquote() << QString::fromLatin1(kAppTitle) + QStringLiteral(": ") + text;
}
