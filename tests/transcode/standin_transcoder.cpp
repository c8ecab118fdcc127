// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the transcoder in tests. It takes the transcoder's command
// line, reads a script from the file named after "-i" and acts it out, one
// command a line:
//   out TEXT / err TEXT   write TEXT to stdout / stderr (\n, \\ and \xHH escapes)
//   emit PATH             write the bytes of PATH to stdout in one write
//   sleep MS              sleep
//   create [TEXT]         create the output file (the last argument) holding TEXT
//   argv PATH             write every argument, argv[0] included, each ended by a NUL
//   env PATH              write every environment entry, each ended by a NUL
//   fds PATH              write "fd kind" lines for every open descriptor
//   exit CODE             exit with CODE
//   kill                  end itself with SIGKILL
//   hang                  wait for a signal
//   await-input           wait until a line (or the end) comes on stdin
// On SIGTERM it appends its pid to "<input>.terminated" and exits.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

std::string terminatedMarker;

void OnTerminate(int) {
    const int fd = open(terminatedMarker.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        char line[32];
        const int n = snprintf(line, sizeof line, "%d\n", int(getpid()));
        if (write(fd, line, size_t(n)) < 0) {
        }
        close(fd);
    }
    _exit(143);
}

std::string Unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n')
            out += '\n';
        else if (next == 'x' && i + 2 < text.size()) {
            out += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += next;
    }
    return out;
}

void WriteAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::exit(90);
        done += size_t(n);
    }
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string DescribeOpenDescriptors() {
    std::string lines;
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return "unreadable\n";
    const int own = dirfd(dir);
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == own)
            continue;
        struct stat st {};
        fstat(fd, &st);
        lines += std::to_string(fd) + (S_ISFIFO(st.st_mode) ? " pipe\n" : " other\n");
    }
    closedir(dir);
    return lines;
}

// The argument after the first -i; empty when there is none.
std::string InputArgument(int argc, char **argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-i") == 0)
            return argv[i + 1];
    return {};
}

// Each string of a null-terminated array, followed by a NUL.
std::string NulTerminated(char *const *strings) {
    std::string all;
    for (char *const *entry = strings; *entry; ++entry)
        all.append(*entry, std::strlen(*entry) + 1);
    return all;
}

// Reads standard input up to a line break or its end.
void AwaitInputLine() {
    char c = 0;
    while (read(0, &c, 1) == 1 && c != '\n') {
    }
}

[[noreturn]] void Hang() {
    for (;;)
        pause();
}

} // namespace

int main(int argc, char **argv) {
    const std::string input = InputArgument(argc, argv);
    if (input.empty())
        return 2;
    const std::string output = argv[argc - 1];
    terminatedMarker = input + ".terminated";
    std::signal(SIGTERM, OnTerminate);

    // The whole script is read first, so the script file is closed while
    // the commands run.
    std::istringstream script;
    {
        std::ifstream file(input);
        if (!file)
            return 3;
        script.str(ReadFile(input));
    }
    std::string line;
    while (std::getline(script, line)) {
        const size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (command == "out")
            WriteAll(1, Unescape(rest));
        else if (command == "err")
            WriteAll(2, Unescape(rest));
        else if (command == "emit")
            WriteAll(1, ReadFile(rest));
        else if (command == "sleep")
            usleep(useconds_t(std::atoi(rest.c_str())) * 1000u);
        else if (command == "create")
            WriteFile(output, Unescape(rest));
        else if (command == "argv")
            WriteFile(rest, NulTerminated(argv));
        else if (command == "env")
            WriteFile(rest, NulTerminated(environ));
        else if (command == "fds")
            WriteFile(rest, DescribeOpenDescriptors());
        else if (command == "exit")
            return std::atoi(rest.c_str());
        else if (command == "kill")
            raise(SIGKILL);
        else if (command == "await-input")
            AwaitInputLine();
        else if (command == "hang")
            Hang();
    }
    return 0;
}
