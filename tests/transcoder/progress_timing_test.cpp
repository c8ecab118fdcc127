// SPDX-License-Identifier: GPL-3.0-or-later
// When the transcoder may still print a status line: only while the rest of
// the stage looks to take longer than the quiet end, at its average speed and
// at its recent one, whichever says sooner; and the test pace a value of its
// variable names.
#include "progress.h"

#include <gtest/gtest.h>

using namespace transcoder;

TEST(ProgressTiming, ALineOnlyWhileTheRestLooksLongerThanTheQuietEnd) {
    struct Case {
        const char *what;
        double partDone, elapsed, recent;
        bool worth;
    };
    const Case cases[] = {
        {"nothing done yet tells nothing", 0.0, 5.0, 0.0, false},
        {"the output is complete", 1.0, 5.0, 0.0, false},
        {"half done in 10 s: 10 s left", 0.5, 10.0, 0.0, true},
        {"half done in 2 s: 2 s left", 0.5, 2.0, 0.0, false},
        {"steady: 10 s left either way", 0.5, 10.0, 0.05, true},
        {"sped up: 10 s left on average, 2 s at the recent pace", 0.5, 10.0, 0.25, false},
        {"slowed down: 2 s left on average, 10 s at the recent pace", 0.5, 2.0, 0.05, false},
        {"just above the quiet end at the recent pace", 0.5, 10.0, 0.5 / (kQuietEndSeconds + 0.1), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WorthALine(c.partDone, c.elapsed, c.recent), c.worth) << c.what;
}

// The test pace's variable names a pace only as a plain decimal number in
// its bounds; anything else leaves the job at full speed (0), so it can only
// ever slow a job, and never below real time.
TEST(ProgressTiming, TheTestPaceIsABoundedSlowdownOrNothing) {
    struct Case {
        const char *value; // nullptr: the variable is not set
        double pace;
    };
    const Case cases[] = {
        {nullptr, 0.0},   {"", 0.0},    {"2", 2.0},    {"2.5", 2.5},         {"1", kMinTestPace},
        {"10000", 10000}, {"0.5", 0.0}, {"0", 0.0},    {"-3", 0.0},          {"10000.5", 0.0},
        {"1e3", 0.0},     {"inf", 0.0}, {"nan", 0.0},  {"2 ", 0.0},          {" 2", 0.0},
        {"2x", 0.0},      {"+2", 0.0},  {"0x10", 0.0}, {"99999999999", 0.0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseTestPace(c.value), c.pace) << (c.value ? c.value : "(not set)");
}
