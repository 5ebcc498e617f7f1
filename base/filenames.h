#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <sys/stat.h>

class QUrl;

// File names are bytes to the system and text to the program. A name that is
// not valid UTF-8 must still reach the file it came from, so every byte of an
// invalid sequence is carried as the lone surrogate U+DC00 + byte (U+DC80 to
// U+DCFF), which no valid UTF-8 decodes to, and is turned back into that byte
// on the way out. Qt's own conversion replaces such bytes with U+FFFD, and the
// file can then no longer be found.
namespace filenames {

// The name as text: valid UTF-8 decoded, every other byte carried as above.
QString decode(QByteArrayView bytes);

// The bytes of a name made by decode (or typed): the carried bytes as they
// were, everything else as UTF-8.
QByteArray encode(QStringView name);

// stat() of the name's bytes; false with errno set when it fails.
bool stat(const QString &name, struct stat *out);

// Whether the name is an existing file that is not a folder (a symbolic link
// counts as what it names).
bool isFile(const QString &name);

// The local file a file:// address names, its percent-encoded bytes kept
// (QUrl::toLocalFile reads them as UTF-8 and loses the others).
QString fromLocalUrl(const QUrl &url);

// The path with every link and "." or ".." resolved; the path itself when it
// cannot be resolved (it names nothing yet, say).
QByteArray realPath(const QByteArray &path);

} // namespace filenames
