#pragma once
#include <QApplication>
#include <QPrintDialog>
#include <QTimer>

#include <functional>

// Answers the next printer dialog the code under test opens (it runs its own loop, so the
// test cannot wait for it in line): calls `answer` with it once it is up.
class PrintDialogAnswerer : public QObject
{
public:
    explicit PrintDialogAnswerer(std::function<void(QPrintDialog *)> answer) : m_answer(std::move(answer))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            m_timer.stop();
            ++m_seen;
            m_answer(dialog);
        });
        m_timer.start(50);
    }
    int seen() const { return m_seen; }

private:
    std::function<void(QPrintDialog *)> m_answer;
    QTimer m_timer;
    int m_seen = 0;
};
