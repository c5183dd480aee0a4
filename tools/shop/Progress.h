#pragma once
#include <QElapsedTimer>
#include <QString>

// One line on the terminal that says how far a pass has come, redrawn a few times a
// second and cleared at the end; nothing when stderr is not a terminal (a script, a test).
class Progress
{
public:
    explicit Progress(const QString &what);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void bytes(qint64 done, qint64 total);  // "检查 a.csv：37%"
    void rows(qint64 done, qint64 total);   // "写入 a.csv：45000 / 100000 行"

private:
    bool due();
    void show(const QString &text);

    QString m_what;
    bool m_on = false;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_calls = 0;
};
