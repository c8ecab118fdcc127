// SPDX-License-Identifier: GPL-3.0-or-later
#include "amr_fixture.h"

#include "run_program.h"

#include <QStringList>

namespace bench {

// The encode reads the wav that the first command writes, so a failed first step skips it and
// gives false; the wav is left for the caller to remove.
bool MakeAmrFixture(const QString &builtFolder, const QString &lavfiSource, const QString &wav, const QString &amr) {
    // Narrowband AMR is mono at 8000 Hz, so the encode sets both whatever the source's rate; -y
    // overwrites existing files instead of asking.
    return RunProgram(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                 lavfiSource, "-ac", "1", wav}) &&
           RunProgram(builtFolder + QStringLiteral("Sibrelo.dll"),
                      {"-y", "-i", wav, "-ac", "1", "-ab", "8", "-ar", "8000", "-f", "amr", "-acodec", "amr_nb", amr});
}

} // namespace bench
