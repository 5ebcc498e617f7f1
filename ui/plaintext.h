#pragma once

#include <QString>

// Texts from outside (language files, server answers, file names, cells) are
// shown literally. Labels and message boxes take Qt::PlainText; a tooltip has
// no such switch and guesses rich text from the text itself, so a text that
// looks like markup gets it escaped inside a paragraph that keeps its spaces
// and line breaks; any other text is returned as it is.
QString plainToolTip(const QString &text);
