/*
 * Redraws one terminal line in place on stderr: bytes() and rows() ask due() first, which turns
 * down nearly all calls, and hand the text to show(). The destructor wipes the line only if one
 * was drawn.
 */
#include "shop/Progress.h"

#include <cstdio>
#include <unistd.h>

Progress::Progress(const QString &what) : m_what(what), m_on(isatty(STDERR_FILENO) == 1)
{
    m_clock.start();
}

Progress::~Progress()
{
    if (m_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

bool Progress::due()
{
    // the clock read once every 1024 lines: a line costs less than a clock read
    if (!m_on || (++m_calls & 1023) != 0 || m_clock.elapsed() < 200)
        return false;
    // Restarted only when a redraw is granted, so redraws stay at least 200 ms apart.
    m_clock.restart();
    return true;
}

void Progress::show(const QString &text)
{
    // The line is erased before the new text, so a shorter text leaves no tail of a longer one.
    std::fputs(("\r\033[K" + text).toUtf8().constData(), stderr);
    std::fflush(stderr);
    m_shown = true;
}

void Progress::bytes(qint64 done, qint64 total)
{
    // A total of 0 shows as 100%, which also avoids a division by zero.
    if (due())
        show(QStringLiteral("%1：%2%").arg(m_what).arg(total > 0 ? done * 100 / total : 100));
}

void Progress::rows(qint64 done, qint64 total)
{
    if (due())
        show(QStringLiteral("%1：%2 / %3 行").arg(m_what).arg(done).arg(total));
}
