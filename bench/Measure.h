#pragma once
#include <functional>
#include <vector>

// Timing of repeated runs. A window and its baseline are timed in turns, so that
// both meet the same load of a busy machine.
namespace Measure {

// Milliseconds of one call.
double timeMs(const std::function<void()> &action);

struct Pair {
    double window = 0;    // median, ms
    double baseline = -1; // median, ms; < 0 when there is none
};

// `runs` rounds of: setUp (untimed), the window's action (timed), tidyUp
// (untimed), the baseline (timed, when given). The medians of both.
Pair medians(int runs, const std::function<void()> &window, const std::function<void()> &baseline = {},
             const std::function<void()> &setUp = {}, const std::function<void()> &tidyUp = {});

double median(std::vector<double> values);

// The process's peak resident memory so far, in MiB (VmHWM: since it started, not what
// it was forked from).
double peakMemoryMiB();

} // namespace Measure
