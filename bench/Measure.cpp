#include "Measure.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <sys/resource.h>

namespace Measure {

double timeMs(const std::function<void()> &action)
{
    QElapsedTimer t;
    t.start();
    action();
    return double(t.nsecsElapsed()) / 1e6;
}

Pair medians(int runs, const std::function<void()> &window, const std::function<void()> &baseline,
             const std::function<void()> &setUp, const std::function<void()> &tidyUp)
{
    std::vector<double> w, b;
    for (int k = 0; k < runs; ++k) {
        if (setUp)
            setUp();
        w.push_back(timeMs(window));
        if (tidyUp)
            tidyUp();
        if (baseline)
            b.push_back(timeMs(baseline));
    }
    Pair p;
    p.window = median(std::move(w));
    if (baseline)
        p.baseline = median(std::move(b));
    return p;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double peakMemoryMiB()
{
    // the high-water mark of this program's own memory since it started: getrusage's also
    // holds that of the process it was forked from (the benchmark, with its million rows)
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;  // in kB
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;  // Linux gives KiB
}

} // namespace Measure
