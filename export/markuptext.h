#pragma once

#include <QByteArrayView>
#include <QString>

class ChunkWriter;

// Character data of the XML and XHTML exports.
namespace markuptext {

// Appends a cell's text as UTF-8 character data: a cell that is not valid
// UTF-8 is read as Windows-1252; "&", "<" and ">" become entity references;
// every line break (CR LF, lone CR, lone LF) becomes CR LF; characters that
// XML 1.0 does not allow (control characters other than tab, CR and LF, and
// U+FFFE, U+FFFF) become U+FFFD, so the document stays well-formed.
void appendCell(ChunkWriter &out, QByteArrayView cell);

// The same for text the program holds as a string (a file name).
void appendText(ChunkWriter &out, const QString &text);

} // namespace markuptext
