#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

// An INI file read and written with the rules of the Win32 profile functions
// (GetPrivateProfileStringA / WritePrivateProfileStringA):
//
// - "[name]" opens a section; "key=value" lines hold its values. Section and
//   key names are matched without regard to case; only the first section of a
//   name is used. There is no comment syntax: a line such as ";x=1" is simply a
//   key nobody asks for, and every line is kept as it stands when writing.
// - A missing file, section or key reads as the caller's default; "key=" reads
//   as empty text.
// - A value is read with its surrounding blanks removed, then one pair of
//   matching quotes (' or ") removed when they enclose the whole value, and at
//   most MaxValueLength characters of it are returned.
// - Writing replaces the value where the key stands, else adds the key after
//   the last non-blank line of its section, else adds the section at the end
//   of the file. Lines end in CR LF when written; CR, LF and CR LF are read.
// - The file is 8-bit text: names and values are taken as UTF-8 where valid,
//   else as Windows-1252 (textcodec); written values are UTF-8. Lines that are
//   not rewritten keep their bytes.
//
// The file is read once, when the object is made; each command makes its own
// IniFile, as the design's INI objects live for one command. Reading never
// creates the file. The whole file is written through fileio::writeFileAtomic,
// so a failed write leaves the previous file intact.
class IniFile final
{
public:
    static constexpr int MaxValueLength = 2047;

    // Reads the file when it exists; a missing or unreadable file reads as empty.
    explicit IniFile(QString path);

    QString readString(QStringView section, QStringView key, const QString &defaultValue) const;
    // Decimal, or hex after "$", "0x", "0X", optional sign, 32-bit (parseInteger);
    // anything else, a missing key included, gives defaultValue.
    int readInteger(QStringView section, QStringView key, int defaultValue) const;
    // An integer, any non-zero value being true; anything else gives defaultValue.
    bool readBool(QStringView section, QStringView key, bool defaultValue) const;

    bool sectionExists(QStringView section) const;
    bool valueExists(QStringView section, QStringView key) const;

    // Each write changes the text in memory and, outside a batch, writes the
    // whole file at once. Fails with "Unable to write to <path>. <the system's
    // reason>", the file then left as it was; the text in memory keeps the
    // change either way, so a later write (or endBatch) tries again with it.
    // CR and LF in a value are dropped: they would end the line and open keys
    // of their own.
    Result<void> writeString(QStringView section, QStringView key, const QString &value);
    Result<void> writeInteger(QStringView section, QStringView key, int value); // decimal
    Result<void> writeBool(QStringView section, QStringView key, bool value);   // "1" / "0"

    // Between beginBatch() and endBatch() writes only change memory; endBatch()
    // writes the file once and fails as a write fails. Batches do not nest.
    // Destroying the object inside a batch writes nothing.
    void beginBatch();
    Result<void> endBatch();

    // The bytes the file would hold if written now.
    QByteArray toBytes() const;

    // "Unable to write to <path>. <reason>", the error of a failed write.
    static QString writeErrorMessage(const QString &path, const QString &reason = QString());

private:
    struct Line {
        enum class Kind : quint8 { Other, Section, Key };
        QByteArray bytes; // without the line end
        Kind kind = Kind::Other;
        QString name;         // trimmed, decoded name of a section or key
        qsizetype valueAt = 0; // Key: offset just after the first '='
    };
    // One stored line (section header, key line, or anything else).
    static Line parseLine(QByteArray bytes);
    // [first, end) of the lines after the header of the first section named
    // section; first == -1 when there is none.
    std::pair<qsizetype, qsizetype> findSection(QStringView section) const;
    qsizetype findKey(QStringView section, QStringView key) const;
    Result<void> flush();

    QString m_path;
    QByteArray m_bom; // a UTF-8 byte-order mark the file began with, kept as it was
    std::vector<Line> m_lines;
    bool m_batch = false;
};
