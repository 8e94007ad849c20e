/*
 * Draws a label's text cut to the width it has, while QLabel keeps the full string. textRect() is
 * the common measure: paintEvent() cuts to its width and isElided() compares with it, so the
 * tooltip appears just when the text is too wide.
 */
#include "app/elidedlabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace {
const QString kEllipsis = QStringLiteral("…");
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // paintEvent() draws the string without reading markup, so QLabel must measure it as plain
    // text too.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    // margin() counts twice, for the left and the right side, as textRect() takes it off both.
    const int width =
        fontMetrics().horizontalAdvance(kEllipsis) + 2 * margin() + m.left() + m.right();
    return QSize(width, QLabel::minimumSizeHint().height());
}

QRect ElidedLabel::textRect() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

bool ElidedLabel::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > textRect().width();
}

bool ElidedLabel::event(QEvent *event)
{
    // A hint set on the label wins; otherwise a cut text shows whole in the tooltip.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect r = textRect();
    // Returns the text unchanged when it fits.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&painter, r, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}
