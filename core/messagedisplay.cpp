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
    QString line = QString::fromLatin1(kAppTitle) + QStringLiteral(": ");
    if (text.size() <= kMaxReportChars) {
        line += text;
    } else {
        // Never half of a character written as two.
        qsizetype keep = kMaxReportChars;
        if (text.at(keep - 1).isHighSurrogate())
            --keep;
        line += QStringView(text).first(keep);
        line += QStringLiteral(" ... (%1 characters more)").arg(text.size() - keep);
    }
    qWarning().noquote() << line;
}
