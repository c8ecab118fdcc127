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
// each flush removes those that killed writers left.
// The file is UTF-8 with LF line ends.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace platform {

class IniFile {
public:
    // Reads path; a file that is missing or cannot be read reads as empty.
    explicit IniFile(QString path);

    const QString &FileName() const { return path; }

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
    // back whole (blanks at either end, or enclosed in double quotes) is
    // written inside a pair of double quotes. Raises AppError "Unable to write
    // to <path>" for a name or value that cannot stand on one line.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);

    // Writes the collected changes to disk, if any, and forgets them. Raises
    // AppError "Unable to write to <path>" when the file cannot be written;
    // the file on disk is then as it was.
    void Flush();
    // True while writes wait for Flush().
    bool Modified() const { return modified; }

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
    QByteArray Serialize() const;
    [[noreturn]] void RaiseWriteError() const;

    QString path;
    QByteArray byteOrderMark; // kept as found, so a file with one keeps it
    std::vector<Section> sections;   // sections[0] holds the lines above the first header
    QHash<QString, int> sectionIndex; // folded name -> index into sections (first occurrence)
    bool modified = false;
};

} // namespace platform
