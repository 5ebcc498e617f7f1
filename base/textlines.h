#pragma once

#include <QStringList>
#include <QStringView>

// Splits text the way a text file is read line by line: CR LF, LF and CR each
// end a line, and a final line end adds no empty line. Empty text gives no lines.
QStringList splitTextLines(QStringView text);
