/*
 * Builds notices from a translated summary and the caller's text, which is put in unchanged.
 */
#include "app/desktopnotifier.h"

#include <QCoreApplication>

DesktopNotice DesktopNotice::chatLine(const QString &line)
{
    return {QCoreApplication::translate("DesktopNotice", "Chat"), line};
}

DesktopNotice DesktopNotice::downloadFinished(const QString &name)
{
    return {QCoreApplication::translate("DesktopNotice", "Download finished"), name};
}

DesktopNotice DesktopNotice::downloadFailed(const QString &name, const QString &why)
{
    // arg(name, why) fills both places in one pass, so a "%2" inside the name stays as it is.
    return {QCoreApplication::translate("DesktopNotice", "Download failed"),
            QCoreApplication::translate("DesktopNotice", "%1: %2").arg(name, why)};
}
