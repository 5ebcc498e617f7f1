#pragma once

#include "base/colors.h"
#include "language/languagetexts.h"

#include <QString>
#include <QStringList>

// The window-wide state of Unit1: one instance for the whole run, with the
// start values the window is designed with (settings may replace them at start).
struct FormGlobals {
    // The file the document belongs to and how its fields are separated.
    char Separator = ',';
    QString CurrentFile;
    // Remembered entries of the file dialogs, from 1; 0 preselects the first.
    int OpenFilterIndex = 0;
    int SaveFilterIndex = 0;
    int EID = 0;

    // The current cell is the one the last Find located.
    bool Found = false;

    TColor Line1Color = colors::DefaultLine1;
    TColor Line2Color = colors::DefaultLine2;
    TColor FontColor = colors::DefaultFont;

    int LanguageID = 0;
    QString CurrentLanguage;
    // Every caption, hint and message in the current language.
    LanguageTexts Texts;

    int EngineIndex = 0;
    QString SearchUrl;
    QStringList EngineLines;

    // The cell under the mouse at the last hint update; -1, -1 outside every cell.
    int HintCol = 0;
    int HintRow = 0;

    QString UpdateVersion;
    QString UpdateName;
};
