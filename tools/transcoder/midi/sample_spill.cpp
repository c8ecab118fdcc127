// SPDX-License-Identifier: GPL-3.0-or-later
#include "sample_spill.h"

#include "platform/path_parts.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace midi {
namespace {

// Blocks of this size keep the file's system calls few.
constexpr std::size_t kBufferBytes = std::size_t{256} * 1024;

// An unnamed file: O_TMPFILE where the file system has it, else a named
// file that is unlinked at once.
int OpenUnnamedFile(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = folder + "/.sibrelo-render-XXXXXX";
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(pattern.c_str());
    return named;
}

// The file OpenAhead made; -1 when none.
int openedAhead = -1;

} // namespace

int SampleSpill::OpenAhead() {
    if (openedAhead < 0)
        openedAhead = OpenUnnamedFile(platform::TemporaryFolder());
    return openedAhead;
}

std::unique_ptr<SampleSpill> SampleSpill::Create() {
    const int fd = openedAhead >= 0 ? openedAhead : OpenUnnamedFile(platform::TemporaryFolder());
    openedAhead = -1;
    if (fd < 0)
        return nullptr;
    std::FILE *file = ::fdopen(fd, "w+b");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<SampleSpill> spill(new SampleSpill(file));
    if (std::setvbuf(file, nullptr, _IOFBF, kBufferBytes) != 0)
        return nullptr;
    return spill;
}

bool SampleSpill::Append(const float *samples, std::size_t count) {
    return std::fwrite(samples, sizeof(float), count, file.get()) == count;
}

bool SampleSpill::Rewind() { return std::fflush(file.get()) == 0 && std::fseek(file.get(), 0, SEEK_SET) == 0; }

bool SampleSpill::Read(float *samples, std::size_t count) {
    return std::fread(samples, sizeof(float), count, file.get()) == count;
}

} // namespace midi
