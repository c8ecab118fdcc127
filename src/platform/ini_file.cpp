// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ini_file.h"

#include "platform/app_error.h"
#include "platform/link_target.h"
#include "platform/locked_temp_file.h"
#include "platform/log_categories.h"
#include "platform/path_parts.h"
#include "platform/posix_io.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
constexpr QChar kByteOrderMark(0xFEFF);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The line without its CR (a file written elsewhere may have CRLF ends) and
// without the blanks around it.
QByteArrayView Content(QByteArrayView raw) {
    qsizetype begin = 0;
    qsizetype end = raw.size();
    if (end > 0 && raw[end - 1] == '\r')
        --end;
    while (begin < end && IsBlank(raw[begin]))
        ++begin;
    while (end > begin && IsBlank(raw[end - 1]))
        --end;
    return raw.sliced(begin, end - begin);
}

QString Fold(const QString &name) { return name.trimmed().toCaseFolded(); }

// The name of a "[name]" line, or a null string for any other line.
QString SectionName(QByteArrayView content) {
    if (!content.startsWith('['))
        return {};
    qsizetype close = content.indexOf(']');
    if (close < 0)
        close = content.size();
    return QString::fromUtf8(content.sliced(1, close - 1)).trimmed();
}

// The key of a "key=value" line, or a null string for any other line
// (blank lines, comments, lines without '=').
QString KeyName(QByteArrayView content) {
    if (content.isEmpty() || content.startsWith(';'))
        return {};
    const qsizetype equals = content.indexOf('=');
    if (equals <= 0)
        return {};
    QString key = QString::fromUtf8(content.first(equals)).trimmed();
    return key.isEmpty() ? QString() : key;
}

QString ValueOf(QByteArrayView raw) {
    const QByteArrayView content = Content(raw);
    QString value = QString::fromUtf8(Content(content.sliced(content.indexOf('=') + 1)));
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
        value = value.mid(1, value.size() - 2);
    return value;
}

// A value that the read rules would change is written inside quotes, so that
// it reads back whole. A leading U+FEFF is one of them: the UTF-8 decoder
// takes it for a byte-order mark and drops it, unless a quote stands before it.
bool NeedsQuotes(const QString &value) {
    if (value.isEmpty())
        return false;
    if (value.front().isSpace() || value.back().isSpace() || value.front() == kByteOrderMark)
        return true;
    return value.size() >= 2 && value.front() == u'"' && value.back() == u'"';
}

bool HoldsLineBreak(const QString &text) { return text.contains(u'\n') || text.contains(u'\r'); }

// A section or key name that would not read back as written: the decoder
// drops a leading U+FEFF (after the blanks, which the read trims), so
// "\uFEFFfile1" would be read as the key "file1".
bool StartsWithByteOrderMark(const QString &name) { return name.startsWith(kByteOrderMark); }

bool IsBlankLine(const QByteArray &raw) { return Content(raw).isEmpty(); }

// Reads fd to its end; false with errno set when a read fails or the file
// grows beyond maxBytes (EFBIG) while it is read.
bool ReadAll(int fd, QByteArray &content, long long maxBytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = platform::ReadRetrying(fd, buffer, sizeof buffer);
        if (n <= 0)
            return n == 0;
        if (content.size() + n > maxBytes) {
            errno = EFBIG;
            return false;
        }
        content.append(buffer, n);
    }
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Why the file of that status cannot be read as a text file; empty for a
// regular file.
QString NotRegularText(const struct stat &st) {
    if (S_ISREG(st.st_mode))
        return {};
    return S_ISDIR(st.st_mode) ? ErrnoText(EISDIR) : QStringLiteral("Not a regular file");
}

// No file there, and none can be: nothing would be lost by writing one.
bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// The whole file at native, following links; found tells it was there. A
// missing file (a dangling link too) reads as empty with no error; anything else that cannot be read
// whole, a FIFO, device or folder among them, sets error, and so does a file
// larger than maxBytes, refused by its size before anything is read. The
// file is opened without blocking, so a FIFO without a writer cannot stall us.
QByteArray ReadWhole(const QByteArray &native, long long maxBytes, QString &error, bool &found) {
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        if (!IsMissing(errno))
            error = ErrnoText(errno);
        return {};
    }
    if (error = NotRegularText(st); !error.isEmpty())
        return {};
    if (st.st_size > maxBytes) {
        error = ErrnoText(EFBIG);
        return {};
    }
    const int fd = platform::RetryOnInterrupt(
        [&] { return ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0) {
        if (!IsMissing(errno))
            error = ErrnoText(errno);
        return {};
    }
    QByteArray content;
    // Checked again on the open file: the name may have been replaced.
    if (::fstat(fd, &st) != 0)
        error = ErrnoText(errno);
    else if (error = NotRegularText(st); error.isEmpty() && st.st_size > maxBytes)
        error = ErrnoText(EFBIG);
    if (error.isEmpty()) {
        content.reserve(static_cast<qsizetype>(st.st_size));
        if (!ReadAll(fd, content, maxBytes))
            error = ErrnoText(errno);
    }
    ::close(fd);
    found = error.isEmpty();
    return found ? content : QByteArray();
}

// The lock file of a file whose final target is resolved: ".<name>.lock" beside it.
std::string LockFileOf(const std::string &resolved) {
    return platform::InFolder(platform::FolderOf(resolved), "." + platform::FileNameOf(resolved) + ".lock");
}

} // namespace

IniFile::IniFile(QString filePath, Lock locking) : path(std::move(filePath)) {
    if (locking == Lock::Exclusive) {
        std::string resolved = QFile::encodeName(path).toStdString();
        if (platform::FollowLinks(resolved)) {
            // A shared store's lock file is as shared as the store.
            lock.emplace(ExclusiveLock::OnLockFile(LockFileOf(resolved), platform::ModeForReplacing(resolved, 0600)));
            // A lock file that cannot be opened (a folder without write
            // access) leaves the lock to the write: it fails there if it must.
            mayWrite = lock->MayProceed() || lock->Fd() < 0;
            if (!lock->MayProceed())
                qCInfo(lcStore, "%s: no lock on %s: %s", qUtf8Printable(path), LockFileOf(resolved).c_str(),
                       lock->Outcome() == ExclusiveLock::State::Busy ? "held by another process"
                                                                     : std::strerror(lock->Error()));
        }
        if (!mayWrite) {
            Parse(QByteArray()); // empty, and never written
            return;
        }
    }
    Parse(ReadWhole(QFile::encodeName(path), kMaxBytes, readError, found));
}

IniFile::IniFile(QString filePath, const QByteArray &content) : path(std::move(filePath)) { Parse(content); }

IniFile::~IniFile() = default;

void IniFile::Parse(const QByteArray &content) {
    sections.clear();
    sectionIndex.clear();
    sections.emplace_back();
    qsizetype start = 0;
    if (content.startsWith(kUtf8Bom)) {
        byteOrderMark = kUtf8Bom;
        start = kUtf8Bom.size();
    }
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        QByteArray raw = content.mid(start, end - start);
        start = end + 1;
        const QString name = SectionName(Content(raw));
        if (name.isNull()) {
            sections.back().lines.push_back(std::move(raw));
            continue;
        }
        sections.emplace_back();
        sections.back().header = std::move(raw);
        const QString folded = name.toCaseFolded();
        // Like the profile functions, the first section of a name is the one read and written.
        if (!sectionIndex.contains(folded))
            sectionIndex.insert(folded, static_cast<int>(sections.size() - 1));
    }
}

void IniFile::BuildIndex(const Section &section) {
    section.keys.clear();
    section.keys.reserve(static_cast<qsizetype>(section.lines.size()));
    for (size_t i = 0; i < section.lines.size(); ++i) {
        const QString key = KeyName(Content(section.lines[i]));
        if (key.isNull())
            continue;
        const QString folded = key.toCaseFolded();
        if (!section.keys.contains(folded)) // the first one counts
            section.keys.insert(folded, static_cast<int>(i));
    }
    section.indexed = true;
}

int IniFile::FindKey(const Section &section, const QString &foldedKey) {
    // A few lookups scan the lines (the count key stands at the top); more
    // of them build the index.
    constexpr int kScansBeforeIndex = 8;
    if (!section.indexed && section.scans < kScansBeforeIndex) {
        ++section.scans;
        for (size_t i = 0; i < section.lines.size(); ++i) {
            const QString key = KeyName(Content(section.lines[i]));
            if (!key.isNull() && key.toCaseFolded() == foldedKey)
                return static_cast<int>(i);
        }
        return -1;
    }
    if (!section.indexed)
        BuildIndex(section);
    return section.keys.value(foldedKey, -1);
}

IniFile::Section *IniFile::FindSection(const QString &section) {
    const auto it = sectionIndex.constFind(Fold(section));
    return it == sectionIndex.constEnd() ? nullptr : &sections[static_cast<size_t>(it.value())];
}

const IniFile::Section *IniFile::FindSection(const QString &section) const {
    const auto it = sectionIndex.constFind(Fold(section));
    return it == sectionIndex.constEnd() ? nullptr : &sections[static_cast<size_t>(it.value())];
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const {
    const Section *s = FindSection(section);
    if (!s)
        return def;
    const int line = FindKey(*s, Fold(key));
    return line < 0 ? def : ValueOf(s->lines[static_cast<size_t>(line)]);
}

std::vector<IniFile::Entry> IniFile::ReadSectionValues(const QString &section) const {
    std::vector<Entry> entries;
    const Section *s = FindSection(section);
    if (!s)
        return entries;
    for (const QByteArray &line : s->lines) {
        QString key = KeyName(Content(line));
        if (!key.isNull())
            entries.push_back({std::move(key), ValueOf(line)});
    }
    return entries;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value) {
    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    if (sectionName.isEmpty() || keyName.isEmpty() || HoldsLineBreak(sectionName) || HoldsLineBreak(keyName) ||
        HoldsLineBreak(value) || sectionName.contains(u']') || keyName.contains(u'=') || keyName.startsWith(u'[') ||
        keyName.startsWith(u';') || StartsWithByteOrderMark(sectionName) || StartsWithByteOrderMark(keyName))
        RaiseWriteError(path);

    const QString stored = NeedsQuotes(value) ? u'"' + value + u'"' : value;
    QByteArray line = (keyName + u'=' + stored).toUtf8();

    Section *s = FindSection(sectionName);
    if (!s) {
        // A new section goes at the end of the file, set off by a blank line.
        Section &last = sections.back();
        const bool fileEmpty = sections.size() == 1 && last.lines.empty();
        if (!fileEmpty && (last.lines.empty() ? !last.header.isEmpty() : !IsBlankLine(last.lines.back())))
            last.lines.emplace_back();
        sections.emplace_back();
        sections.back().header = (u'[' + sectionName + u']').toUtf8();
        sectionIndex.insert(sectionName.toCaseFolded(), static_cast<int>(sections.size() - 1));
        s = &sections.back();
    }

    if (!s->indexed)
        BuildIndex(*s);
    const QString folded = keyName.toCaseFolded();
    const auto it = s->keys.constFind(folded);
    if (it != s->keys.constEnd()) {
        // Only the value is replaced: the key keeps its spelling in the file.
        QByteArray &existing = s->lines[static_cast<size_t>(it.value())];
        existing = (KeyName(Content(existing)) + u'=' + stored).toUtf8();
    } else {
        // A new key follows the section's last non-blank line; only blank
        // lines stand behind that point, so no key's index moves.
        size_t at = s->lines.size();
        while (at > 0 && IsBlankLine(s->lines[at - 1]))
            --at;
        s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
        s->keys.insert(folded, static_cast<int>(at));
    }
    modified = true;
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value) {
    WriteString(section, key, QString::number(value));
}

QByteArray IniFile::Serialize() const {
    qsizetype size = byteOrderMark.size();
    for (const Section &s : sections) {
        size += s.header.size() + 1;
        for (const QByteArray &line : s.lines)
            size += line.size() + 1;
    }
    QByteArray data;
    data.reserve(size);
    data += byteOrderMark;
    for (const Section &s : sections) {
        if (&s != &sections.front()) {
            data += s.header;
            data += '\n';
        }
        for (const QByteArray &line : s.lines) {
            data += line;
            data += '\n';
        }
    }
    return data;
}

void IniFile::SweepLeftovers(const QString &filePath) {
    std::string resolved = QFile::encodeName(filePath).toStdString();
    if (platform::FollowLinks(resolved))
        platform::SweepPartialFilesOf(resolved);
}

// Written here rather than with QSaveFile: the temporary file must be a
// flock-locked ".sibrelo.ini.part-XXXXXX" beside the store, held locked until
// its rename, because the sweep tells a killed save's leftover from a
// running one's by that name and lock. QSaveFile picks its own temporary name
// and takes no lock, so a concurrent save's file would be swept from under it.
void IniFile::Flush() {
    if (!modified)
        return;
    // A file that exists but could not be read would lose what it holds;
    // one read without the lock asked for could lose another writer's changes.
    if (!readError.isEmpty() || !mayWrite)
        RaiseWriteError(path);
    std::string resolved = QFile::encodeName(path).toStdString();
    if (!platform::FollowLinks(resolved))
        RaiseWriteError(path);
    // The temporary file is locked while in use; those of saves that were
    // killed are unlocked and go now.
    platform::SweepPartialFilesOf(resolved);
    // A replaced file keeps its mode; a new one is private to its user.
    platform::ReplacingFile file;
    const QByteArray data = Serialize();
    if (!file.Create(resolved) || ::fchmod(file.Fd(), platform::ModeForReplacing(resolved, 0600)) != 0 ||
        !platform::WriteFully(file.Fd(), data.constData(), static_cast<size_t>(data.size())) || !file.Sync() ||
        !file.Commit())
        RaiseWriteError(path);
    modified = false;
}

void IniFile::RaiseWriteError(const QString &file) { throw AppError(QStringLiteral("Unable to write to ") + file); }

} // namespace platform
