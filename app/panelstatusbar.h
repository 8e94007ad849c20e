#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// A status bar of fixed-width panels side by side, each with an optional text. Panel 0 is left
// for a progress bar that the window places itself; resized() lets it do so on every resize.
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

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Panel
    {
        int width;
        QString text;
    };
    QList<Panel> m_panels;
};
