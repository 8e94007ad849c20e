/*
 * Draws a row of text panels side by side and reports their texts to screen readers. Panels are
 * kept in order in one list, and a panel's place follows from the widths before it. panelRect()
 * and textRect() give the geometry that painting, cutting and tooltips share. Changes of text pass
 * through textsChanged(), which repaints and announces the new name; a change of width only
 * repaints.
 */
#include "app/panelstatusbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace {
// Panels are drawn sunken with a small gap between them, as status bars usually are.
constexpr int kPanelGap = 2;
constexpr int kTextMargin = 3;

// Qt knows no status bar of this kind: without this a screen reader would meet a nameless
// client area and never hear the connection's state.
class StatusBarAccessible : public QAccessibleWidget
{
public:
    explicit StatusBarAccessible(PanelStatusBar *bar)
        : QAccessibleWidget(bar, QAccessible::StatusBar)
    {}

    // A name set on the widget wins over the panel texts for Name, but Value reports the texts in
    // either case.
    QString text(QAccessible::Text t) const override
    {
        const auto *bar = static_cast<const PanelStatusBar *>(widget());
        if ((t == QAccessible::Name && bar->accessibleName().isEmpty()) || t == QAccessible::Value)
            return bar->shownText();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *statusBarAccessible(const QString &className, QObject *object)
{
    // Qt offers objects of other classes here too; null leaves them to other factories.
    if (className == QLatin1StringView(PanelStatusBar::staticMetaObject.className()))
        return new StatusBarAccessible(static_cast<PanelStatusBar *>(object));
    return nullptr;
}

} // namespace

PanelStatusBar::PanelStatusBar(QWidget *parent) : QWidget(parent)
{
    // A static local is initialised once, so the factory is installed once however many bars are
    // built. The comma expression only gives the call a value to store.
    static const bool factoryInstalled = (QAccessible::installFactory(statusBarAccessible), true);
    Q_UNUSED(factoryInstalled);
}

void PanelStatusBar::addPanel(int width, const QString &text)
{
    m_panels.append(Panel{width, text});
    textsChanged();
}

void PanelStatusBar::setPanelWidth(int index, int width)
{
    // The index must name an existing panel, here as in setPanelText().
    m_panels[index].width = width;
    update();
}

void PanelStatusBar::setPanelText(int index, const QString &text)
{
    // An unchanged text causes neither a repaint nor an announcement to screen readers.
    if (m_panels.at(index).text == text)
        return;
    m_panels[index].text = text;
    textsChanged();
}

void PanelStatusBar::textsChanged()
{
    update();
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
}

QString PanelStatusBar::shownText() const
{
    QStringList texts;
    // Empty panels are left out, so the joined text has no doubled blanks from them.
    for (const Panel &p : m_panels) {
        if (!p.text.isEmpty())
            texts << p.text;
    }
    return texts.join(u' ');
}

QRect PanelStatusBar::textRect(int index) const
{
    return panelRect(index).adjusted(kTextMargin, 0, -kTextMargin, 0);
}

bool PanelStatusBar::isPanelTextElided(int index) const
{
    return fontMetrics().horizontalAdvance(m_panels.at(index).text) > textRect(index).width();
}

bool PanelStatusBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        for (int i = 0; i < panelCount(); ++i) {
            if (panelRect(i).contains(help->pos()) && isPanelTextElided(i)) {
                // Passing the panel's rectangle makes the tooltip go away when the pointer moves
                // off that panel.
                QToolTip::showText(help->globalPos(), m_panels.at(i).text, this, panelRect(i));
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

QRect PanelStatusBar::panelRect(int index) const
{
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += m_panels.at(i).width;
    const int width = m_panels.at(index).width;
    // With widths 100 and 80 and a height of 20, panel 1 starts at x = 100, y = 2 and is 78 by 18;
    // its text gets 78 - 6 = 72 pixels. qMax() keeps a panel narrower than the gap from getting a
    // negative size.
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
        // initFrom() sets the state afresh, so the sunken flag must be added after it.
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
        if (!m_panels.at(i).text.isEmpty()) {
            const QRect t = textRect(i);
            painter.drawText(
                t, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                fontMetrics().elidedText(m_panels.at(i).text, Qt::ElideRight, t.width()));
        }
    }
}

void PanelStatusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Sent when the widget already has its new size, so a receiver can work out panel widths from
    // it.
    emit resized();
}
