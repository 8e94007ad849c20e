#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>

class QPlainTextEdit;

// Lines for a log view that may come by the thousand (a queue of small downloads logs one line
// each): the first line after a quiet spell shows at once, the lines that follow it within the
// interval show together at its end. One append of many lines lays out only what is on screen;
// an append per line lays out every line as it comes, which cost a queue of small files a tenth
// of its time.
class BatchedLog : public QObject
{
public:
    static constexpr std::chrono::milliseconds kInterval{100};

    explicit BatchedLog(QPlainTextEdit *view, std::chrono::milliseconds interval = kInterval);

    void append(const QString &line);
    // Shows what is held back now.
    void flush();

private:
    void onTimer();

    QPlainTextEdit *m_view;
    QStringList m_held;
    QTimer m_timer;
};
