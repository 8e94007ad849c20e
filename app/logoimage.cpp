/*
 * Paints the logo into an image with fixed coordinates, shows it as the label's pixmap and emits
 * clicked() on a left button release inside it.
 */
#include "app/logoimage.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

LogoImage::LogoImage(QWidget *parent) : QLabel(parent)
{
    setFixedSize(kWidth, kHeight);
    setPixmap(drawLogo());
    setCursor(Qt::PointingHandCursor);
}

QPixmap LogoImage::drawLogo()
{
    // The new image's pixels are undefined until the gradient fills the whole rectangle, so that
    // fill must come first.
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, kWidth, 0);
    sky.setColorAt(0.0, QColor(18, 52, 104));
    sky.setColorAt(0.6, QColor(40, 110, 170));
    sky.setColorAt(1.0, QColor(120, 190, 220));
    p.fillRect(image.rect(), sky);

    // Three linked nodes: copies of the program talking to each other without a centre.
    const QPointF nodes[] = {{26, 14}, {52, 36}, {14, 38}};
    p.setPen(QPen(QColor(255, 214, 90), 2));
    p.drawLine(nodes[0], nodes[1]);
    p.drawLine(nodes[1], nodes[2]);
    p.drawLine(nodes[2], nodes[0]);
    // Drawn after the lines, so that the filled circles cover their ends.
    p.setBrush(QColor(255, 240, 200));
    for (const QPointF &n : nodes)
        p.drawEllipse(n, 5, 5);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(26);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(70, 0, 200, kHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("MORNET"));

    QFont tag(QStringLiteral("DejaVu Sans"));
    tag.setPixelSize(11);
    p.setFont(tag);
    p.setPen(QColor(230, 240, 255));
    // The box runs from x = 200 for 393 - 206 = 187 pixels, to 387, which leaves 6 pixels free at
    // the right edge.
    p.drawText(QRect(200, 0, kWidth - 206, kHeight), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("peer to peer sharing & chat"));
    // Painting must be finished before the image is converted.
    p.end();
    return QPixmap::fromImage(image);
}

void LogoImage::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the logo before the release does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
