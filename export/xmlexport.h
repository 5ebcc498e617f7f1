#pragma once

#include "base/result.h"

#include <QDate>
#include <QString>

class StringGrid;

// Writes the whole grid as an XML document: a declaration, a creator comment
// with `date` in the user's short date format, a Grid element with the counts
// and one Cell element per cell, columns outer and rows inner, 1-based, empty
// cells self-closed. UTF-8 without a byte-order mark, CR LF after every line
// and for every line break inside a cell.
//
// The file is replaced atomically: on failure the previous file stays intact
// and the result holds the message for the user ("Cannot create file ..." or
// "Stream write error").
Result<void> gridtoxml(const StringGrid &grid, const QString &FileName,
                       QDate date = QDate::currentDate());
