#include "core/messagedisplay.h"

#include "core/apptitle.h"

#include <cstdio>

QString exceptionText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void printReport(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", kAppTitle, text.toLocal8Bit().constData());
    std::fflush(stderr);
}
