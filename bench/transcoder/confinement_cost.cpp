// SPDX-License-Identifier: GPL-3.0-or-later
// The time Confine() takes in a fresh process, as the transcoder's worker
// calls it for a job: each of N newly started copies of this program (the
// same libraries loaded as the transcoder) confines itself once and reports
// its wall-clock and CPU time.
//   confinement_cost [N]      (default N: 200)
// Prints the median and the 95th percentile, and the report of what was in force.
#include "confinement.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double Seconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Sample {
    double wall = 0.0;
    double cpu = 0.0;
};

// In the started copy: confines itself and writes its times to fd 3.
int MeasureHere(bool print) {
    const double wall = Seconds(CLOCK_MONOTONIC);
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const transcoder::ConfinementReport report = transcoder::Confine(transcoder::WorkerConfinementPaths());
    const Sample taken{Seconds(CLOCK_MONOTONIC) - wall, Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu};
    if (print)
        std::printf("in force: %s\n", report.Describe().c_str());
    return ::write(3, &taken, sizeof taken) == static_cast<ssize_t>(sizeof taken) ? 0 : 1;
}

// Starts a fresh copy of this program and answers its times.
bool Measure(char *self, bool print, Sample &sample) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], 3);
        char once[] = "--once";
        char quiet[] = "--quiet";
        char *argv[] = {self, print ? once : quiet, nullptr};
        ::execv("/proc/self/exe", argv);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    const bool ok = child > 0 && ::read(pipeFds[0], &sample, sizeof sample) == static_cast<ssize_t>(sizeof sample);
    ::close(pipeFds[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return ok;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::string(argv[1]) == "--once" || std::string(argv[1]) == "--quiet"))
        return MeasureHere(std::string(argv[1]) == "--once");
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [N]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        Sample sample;
        if (!Measure(argv[0], i == 0, sample)) {
            std::fprintf(stderr, "a measuring child failed\n");
            return 1;
        }
        wall.push_back(sample.wall * 1e3);
        cpu.push_back(sample.cpu * 1e3);
    }
    std::printf(
        "Confine() over %d fresh processes: wall median %.3f ms, p95 %.3f ms; CPU median %.3f ms, p95 %.3f ms\n", runs,
        Percentile(wall, 0.5), Percentile(wall, 0.95), Percentile(cpu, 0.5), Percentile(cpu, 0.95));
    return 0;
}
