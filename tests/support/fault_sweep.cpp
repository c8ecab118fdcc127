// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fault_sweep.h"

#include <QFile>

#ifndef SIBRELO_FAULT_LIBRARY
#define SIBRELO_FAULT_LIBRARY ""
#endif

namespace {

// The injector the build made; SIBRELO_FAULT_LIBRARY in the environment names another.
QString FaultLibrary() {
    const QString named = qEnvironmentVariable("SIBRELO_FAULT_LIBRARY");
    return named.isEmpty() ? QStringLiteral(SIBRELO_FAULT_LIBRARY) : named;
}

} // namespace

// For example, call "write", nth 2 and error "EIO" give "write #2 EIO".
QString FaultPoint::Describe() const { return QStringLiteral("%1 #%2 %3").arg(call).arg(nth).arg(error); }

bool FaultInjectorAvailable() { return !FaultLibrary().isEmpty() && QFile::exists(FaultLibrary()); }

bool FullFaultSweep() { return qgetenv("SIBRELO_FAULT_SWEEP") == "full"; }

const QStringList &FaultFamilies() {
    static const QStringList families = {"open",  "read",  "write",  "seek",      "fsync", "rename", "close",
                                         "flock", "mkdir", "unlink", "ftruncate", "stat",  "fchmod"};
    return families;
}

// The variable takes precedence even over a full sweep. Its names are not checked against
// FaultFamilies; an unknown one gets the last list in ErrnosFor.
QStringList SweepFamilies(const QStringList &sample) {
    const QString named = qEnvironmentVariable("SIBRELO_FAULT_FAMILIES");
    if (!named.isEmpty())
        return named.split(u',', Qt::SkipEmptyParts);
    return FullFaultSweep() ? FaultFamilies() : sample;
}

// The order matters: SweepPoints takes the front entry for a sample sweep, so no list may be empty
// and moving an entry to the front changes what every test run injects.
QStringList ErrnosFor(const QString &call) {
    if (call == u"read")
        return {"EIO", "EINTR"};
    if (call == u"write")
        return {"EIO", "ENOSPC", "EINTR"};
    if (call == u"fsync" || call == u"ftruncate")
        return {"EIO", "ENOSPC"};
    if (call == u"flock")
        return {"EIO", "ENOLCK", "EINTR"};
    if (call == u"stat")
        return {"EIO", "EACCES", "EINTR"};
    if (call == u"close" || call == u"seek")
        return {"EIO"};
    if (call == u"unlink" || call == u"fchmod")
        return {"EIO", "EACCES"};
    return {"EIO", "ENOSPC", "EACCES"}; // open, rename, mkdir
}

QProcessEnvironment InjectorEnvironment(QProcessEnvironment base, const QStringList &settings, const QString &report) {
    // This replaces an LD_PRELOAD already in base; base is a copy, so the caller's environment
    // stays as it was.
    base.insert(QStringLiteral("LD_PRELOAD"), FaultLibrary());
    base.insert(QStringLiteral("SIBRELO_FAULT_REPORT"), report);
    for (const QString &setting : settings) {
        // Only the first '=' separates name from value, so "PATH=/a=b" sets SIBRELO_FAULT_PATH to
        // "/a=b".
        const qsizetype equals = setting.indexOf(u'=');
        base.insert(QStringLiteral("SIBRELO_FAULT_") + setting.left(equals), setting.mid(equals + 1));
    }
    return base;
}

QProcessEnvironment FaultEnvironment(const FaultPoint &point, const QString &pathPart, const QString &exePart,
                                     const QString &report) {
    // Starts from an empty environment, not the system's, so the result holds the injector's
    // variables and nothing else. An empty error becomes EIO, so a point that only counts needs
    // none.
    return InjectorEnvironment(
        QProcessEnvironment(),
        {QStringLiteral("CALL=") + point.call, QStringLiteral("NTH=%1").arg(point.nth),
         QStringLiteral("ERRNO=") + (point.error.isEmpty() ? QStringLiteral("EIO") : point.error),
         QStringLiteral("PATH=") + pathPart, QStringLiteral("EXE=") + exePart},
        report);
}

int CountedCalls(const QString &report, const QString &call) {
    QFile file(report);
    // A report that cannot be opened counts as 0 calls, for which SweepPoints returns no points.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The second field is the family and the third its count. Shorter lines, such as the empty
        // piece after a final newline, are skipped; two "read" lines with 3 and 2 give 5.
        if (fields.size() >= 3 && QString::fromUtf8(fields[1]) == call)
            count += fields[2].toInt();
    }
    return count;
}

std::vector<FaultPoint> SweepPoints(const QString &call, int count) {
    std::vector<FaultPoint> points;
    if (count <= 0)
        return points;
    const QStringList errnos = ErrnosFor(call);
    // With a count of 5, "read" gives calls 1 and 5, both with EIO; with a count of 1 the first
    // call is also the last and is listed once.
    if (!FullFaultSweep()) {
        points.push_back({call, 1, errnos.front()});
        if (count > 1)
            points.push_back({call, count, errnos.front()});
        return points;
    }
    // Each call is paired with each errno: 3 calls of "write" with its 3 errnos give 9 points.
    for (int nth = 1; nth <= count; ++nth)
        for (const QString &error : errnos)
            points.push_back({call, nth, error});
    return points;
}
