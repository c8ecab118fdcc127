// SPDX-License-Identifier: GPL-3.0-or-later
// When the transcoder may still print a status line: only while the rest of
// the stage looks to take longer than the quiet end, at its average speed and
// at its recent one, whichever says sooner.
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
