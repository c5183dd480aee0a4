#pragma once
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

// Answers the real message boxes that the code under test opens: waits for the
// next modal QMessageBox, records what it said, and presses the given button.
class MessageBoxAnswerer : public QObject
{
    Q_OBJECT
public:
    struct Seen {
        QString text;
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMap<QMessageBox::StandardButton, QString> buttonTexts;  // as the operator reads them
    };

    // Answers the boxes in turn with these buttons; after the list, the last one again.
    explicit MessageBoxAnswerer(QList<QMessageBox::StandardButton> answers = {QMessageBox::Ok});
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer)
        : MessageBoxAnswerer(QList<QMessageBox::StandardButton>{answer}) {}

    int count() const { return int(m_seen.size()); }
    const QList<Seen> &seen() const { return m_seen; }
    Seen last() const { return m_seen.isEmpty() ? Seen() : m_seen.last(); }
    QString lastText() const { return last().text; }

private:
    void poll();

    QList<QMessageBox::StandardButton> m_answers;
    QList<Seen> m_seen;
    QPointer<QMessageBox> m_current;
    QTimer m_timer;
};

// The exit question as the program asks it.
bool isExitQuestion(const MessageBoxAnswerer::Seen &s);
