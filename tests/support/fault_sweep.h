// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Sweeps of failed system calls: a scenario runs once under the fault
// injector (tests/fault, an LD_PRELOAD library) to count the calls of each
// family it makes, then once for each call point with that call failed.
// The sample sweep, in every test run, fails the first and the last call of
// each family with its first errno; the full sweep (SIBRELO_FAULT_SWEEP=full,
// ctest label fault-sweep) fails every call with every errno that fits it.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <vector>

struct FaultPoint {
    QString call;  // the family: open, read, write, ...
    int nth = 0;   // 1-based; 0 counts only
    QString error; // EIO, ENOSPC, ...
    QString Describe() const;
};

// Whether the injector is built (not in a sanitizer build).
bool FaultInjectorAvailable();
bool FullFaultSweep();

// The families a sweep fails, and the errnos that fit each: those the call
// can really answer, EINTR where the program retries.
const QStringList &FaultFamilies();
// The families a sweep runs: those SIBRELO_FAULT_FAMILIES names (comma-separated), else every one in a
// full sweep, else the scenario's sample.
QStringList SweepFamilies(const QStringList &sample);
QStringList ErrnosFor(const QString &call);

// base with the injector preloaded, counting into report, and set as
// settings say: "NAME=value" for each SIBRELO_FAULT_NAME variable.
QProcessEnvironment InjectorEnvironment(QProcessEnvironment base, const QStringList &settings, const QString &report);
// The environment that preloads the injector for one run: calls whose path
// holds pathPart, made by the program whose path holds exePart, counted
// into the report file.
QProcessEnvironment FaultEnvironment(const FaultPoint &point, const QString &pathPart, const QString &exePart,
                                     const QString &report);
// The calls of that family the report counted (summed over its lines).
int CountedCalls(const QString &report, const QString &call);
// The call points to run for a family that made `count` calls.
std::vector<FaultPoint> SweepPoints(const QString &call, int count);
