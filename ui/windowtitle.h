#pragma once

#include <QString>

// The main window's title for the document: "name.csv - Varnelo", with "*"
// before the name while modified; "Varnelo" without a file, "*Varnelo" when
// that table is modified.
QString documentTitle(const QString &currentFile, bool modified);
