#include "app/panelstatusbar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {
// Panels are drawn sunken with a small gap between them, as status bars usually are.
constexpr int kPanelGap = 2;
constexpr int kTextMargin = 3;
} // namespace

PanelStatusBar::PanelStatusBar(QWidget *parent) : QWidget(parent) {}

void PanelStatusBar::addPanel(int width, const QString &text)
{
    m_panels.append(Panel{width, text});
    update();
}

void PanelStatusBar::setPanelWidth(int index, int width)
{
    m_panels[index].width = width;
    update();
}

void PanelStatusBar::setPanelText(int index, const QString &text)
{
    m_panels[index].text = text;
    update();
}

QRect PanelStatusBar::panelRect(int index) const
{
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += m_panels.at(i).width;
    const int width = m_panels.at(index).width;
    return QRect(left, kPanelGap, qMax(0, width - kPanelGap), qMax(0, height() - kPanelGap));
}

void PanelStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (int i = 0; i < panelCount(); ++i) {
        const QRect r = panelRect(i);
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = r;
        frame.lineWidth = 1;
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
        if (!m_panels.at(i).text.isEmpty()) {
            painter.drawText(r.adjusted(kTextMargin, 0, -kTextMargin, 0),
                             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                             m_panels.at(i).text);
        }
    }
}

void PanelStatusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized();
}
