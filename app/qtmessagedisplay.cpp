#include "app/qtmessagedisplay.h"

#include "core/apptitle.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace {
// On a platform that shows nothing (offscreen, minimal) nobody could ever press OK: the text goes
// to standard error instead, so a headless run reports and goes on rather than hanging.
bool boxesAreVisible()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text,
             const QString &reason = QString())
{
    if (!boxesAreVisible()) {
        printReport(reason.isEmpty() ? text : text + u' ' + reason);
        return;
    }
    QMessageBox box(icon, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    if (!reason.isEmpty())
        box.setInformativeText(reason);
    box.exec();
}
} // namespace

void QtMessageDisplay::showMessage(const QString &text)
{
    showBox(m_parent, QMessageBox::NoIcon, text);
}

void QtMessageDisplay::showException(const QString &message)
{
    showBox(m_parent, QMessageBox::Critical, exceptionText(message));
}

void QtMessageDisplay::showMessageWithReason(const QString &text, const QString &reason)
{
    showBox(m_parent, QMessageBox::NoIcon, text, reason);
}

void QtMessageDisplay::showExceptionWithReason(const QString &message, const QString &reason)
{
    showBox(m_parent, QMessageBox::Critical, exceptionText(message), reason);
}
