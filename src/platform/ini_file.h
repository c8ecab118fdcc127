// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An INI file read and written the way the Windows profile functions do it:
// section and key names compare case-insensitively; a read value has the
// blanks around it removed and one pair of enclosing double quotes dropped;
// a write replaces the key's value in place, or appends the key at the end
// of its section (creating the section, or the file, when needed); every
// other line stays byte for byte as it was.
//
// The file is read once when the object is made. Writes are collected and
// reach the disk in one go through Flush(): a temporary file beside the
// target, then rename(), so a failed write never leaves a truncated file.
// The temporary file (".<name>.part-XXXXXX") is locked while in use, and
// each flush removes those that killed writers left (SweepLeftovers does
// it without a flush). A file kept as a
// symbolic link is written through the link: the file it finally names is
// replaced and the link stays. A file that exists but could not be read is
// never replaced, nor is one larger than kMaxBytes. The file is UTF-8 with
// LF line ends.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/exclusive_lock.h"

namespace platform {

class IniFile {
public:
    enum class Lock {
        None,
        // Until the object is destroyed, an exclusive lock on the lock file
        // ".<name>.lock" beside the file that path finally names, taken
        // before the file is read: writers that read, change and flush the
        // file under it never lose each other's changes. The lock is waited
        // for kLockWaitMs (exclusive_lock.h) at most; when another process
        // holds it that long, or the lock call fails, the file is not read
        // and Flush() refuses to write. Where the file system gives no locks,
        // or the lock file cannot be opened, the file is read and written
        // unlocked: still atomic, only not serialised.
        Exclusive,
    };

    // The largest file read: 128 MiB. A list of 100,000 entries with paths
    // of a usual length (60 to 150 bytes) is 6 to 15 MB, so this is ten
    // times a long list and more; reading and parsing a file costs about
    // four times its size in memory, so a larger one (a link to a disk
    // image, say) would stall the window for seconds and take gigabytes.
    // A larger file reads as unreadable ("File too large"), from its size
    // alone.
    static constexpr long long kMaxBytes = 128LL * 1024 * 1024;

    // Reads path (following symbolic links). A missing file reads as empty;
    // so does one that exists but cannot be read, a FIFO, device or folder
    // (opened without blocking), and ReadError() then says why.
    explicit IniFile(QString path, Lock locking = Lock::None);
    // Parses content as the file at path would read; nothing is read from disk.
    IniFile(QString path, const QByteArray &content);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    const QString &FileName() const { return path; }
    // True when the file was there and was read whole.
    bool Found() const { return found; }
    // Why a file that exists could not be read ("Permission denied"); empty
    // when it was read or is missing.
    const QString &ReadError() const { return readError; }

    // Removes the temporary files that writers of the file at path left
    // when they were killed (those of running writers are locked and stay).
    static void SweepLeftovers(const QString &path);

    // The key's value, or def when the section or key is missing.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Every "key=value" line of a section, in file order, duplicates
    // included, values read by the same rules as ReadString. A long section
    // is read faster this way than key by key.
    struct Entry {
        QString key;
        QString value;
    };
    std::vector<Entry> ReadSectionValues(const QString &section) const;

    // Sets a key's value in the collected writes. A value that would not read
    // back whole (blanks at either end, enclosed in double quotes, or
    // starting with U+FEFF, which the reader would take for a byte-order
    // mark) is written inside a pair of double quotes. Raises AppError
    // "Unable to write to <path>" for a name or value that cannot stand on
    // one line, and for a name starting with U+FEFF.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);

    // Writes the collected changes to disk, if any, and forgets them. A new
    // file gets mode 0600; a replaced one keeps its mode. Raises AppError
    // "Unable to write to <path>" when the file cannot be written or could
    // not be read; the file on disk is then as it was.
    void Flush();
    // Raises the AppError "Unable to write to <file>" that Flush raises.
    [[noreturn]] static void RaiseWriteError(const QString &file);
    // True while writes wait for Flush().
    bool Modified() const { return modified; }
    // The file's bytes as Flush() would write them.
    QByteArray Serialize() const;

private:
    struct Section {
        QByteArray header; // the raw "[name]" line; empty for the lines above the first header
        std::vector<QByteArray> lines;
        // Folded key name -> index into lines (first occurrence). Built on
        // first need: a section that is only read through a few keys, or
        // sequentially, never pays for it.
        mutable QHash<QString, int> keys;
        mutable bool indexed = false;
        mutable int scans = 0;
    };

    Section *FindSection(const QString &section);
    const Section *FindSection(const QString &section) const;
    void Parse(const QByteArray &content);
    // Index into section.lines of the key's line, -1 when none.
    static int FindKey(const Section &section, const QString &foldedKey);
    static void BuildIndex(const Section &section);

    QString path;
    QString readError;
    bool found = false;
    std::optional<ExclusiveLock> lock; // with Lock::Exclusive
    // False when Lock::Exclusive was asked for and the lock was not had
    // (held by another too long, or the lock call failed): nothing was read
    // and Flush() refuses to write.
    bool mayWrite = true;
    QByteArray byteOrderMark;         // kept as found, so a file with one keeps it
    std::vector<Section> sections;    // sections[0] holds the lines above the first header
    QHash<QString, int> sectionIndex; // folded name -> index into sections (first occurrence)
    bool modified = false;
};

} // namespace platform
