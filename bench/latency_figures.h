#pragma once

// The p50 / p99 / max lines of the benches that time one step many times, in microseconds,
// and their goal lines.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace parvelo::bench {

struct Figures
{
    double p50 = 0;
    double p99 = 0;
};

/// Prints one line of p50, p99 and max in milliseconds; gives p50 and p99 in microseconds.
inline Figures printFigures(const char *name, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) {
        return micros[std::min(micros.size() - 1, std::size_t(share * double(micros.size())))];
    };
    std::printf("%-44s p50 %8.2f ms   p99 %8.2f ms   max %8.2f ms   (%zu runs)\n", name,
                at(0.5) / 1000.0, at(0.99) / 1000.0, micros.back() / 1000.0, micros.size());
    return {at(0.5), at(0.99)};
}

/// Runs `step` `warm` times untimed, then `runs` times, each timed: the times in microseconds.
template<typename Step>
std::vector<double> timedRuns(int warm, int runs, Step step)
{
    for (int i = 0; i < warm; ++i)
        step();
    std::vector<double> micros;
    micros.reserve(std::size_t(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return micros;
}

/// Prints whether `micros` meets a goal of `goalMs`; 1 when it is missed.
inline int printGoal(const char *name, double micros, double goalMs)
{
    const bool met = micros <= goalMs * 1000.0;
    std::printf("%-44s %.2f ms (goal \u2264 %.0f ms)  %s\n", name, micros / 1000.0, goalMs,
                met ? "goal met" : "GOAL MISSED");
    return met ? 0 : 1;
}

/// The time since `timer` started, in microseconds.
inline double elapsedMicros(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1000.0;
}

/// Prints the machine's load average `when` ("at start", "at end"): a figure taken beside
/// other work says so.
inline void printLoad(const char *when)
{
    QFile file(QStringLiteral("/proc/loadavg"));
    const QByteArray load = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : "?";
    std::printf("load average %s: %s\n", when, load.constData());
}

} // namespace parvelo::bench
