#include "app/qtmessagedisplay.h"

#include "app/core/apptitle.h"

#include <QMessageBox>

namespace {
void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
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
