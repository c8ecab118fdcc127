// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace bench {

// Unless the environment already chooses them: Qt's offscreen platform and
// SDL's dummy audio driver, so a benchmark runs without a display or a sound
// card, and the build's transcoder as the audio decoder. Call before the
// application object is made.
void DefaultToHeadless();

} // namespace bench
