#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// A status bar of fixed-width panels side by side, each with an optional text. Panel 0 is left
// for a progress bar that the window places itself; resized() lets it do so on every resize.
// A text longer than its panel is drawn cut with "…" and shows whole in the tooltip. Screen
// readers meet it as a status bar whose name is the panels' texts.
class PanelStatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit PanelStatusBar(QWidget *parent = nullptr);

    int panelCount() const { return int(m_panels.size()); }
    void addPanel(int width, const QString &text = QString());
    int panelWidth(int index) const { return m_panels.at(index).width; }
    void setPanelWidth(int index, int width);
    QString panelText(int index) const { return m_panels.at(index).text; }
    void setPanelText(int index, const QString &text);
    // The panel's rectangle in the status bar's own coordinates.
    QRect panelRect(int index) const;
    // The texts of the panels that hold one, joined by blanks: what a screen reader reads.
    QString shownText() const;
    // True when the panel's text is too long for it and drawn cut.
    bool isPanelTextElided(int index) const;

signals:
    void resized();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect textRect(int index) const;
    void textsChanged();

    struct Panel
    {
        int width;
        QString text;
    };
    QList<Panel> m_panels;
};
