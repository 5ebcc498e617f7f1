#pragma once

#include "base/colors.h"
#include "language/languagetexts.h"

#include <QString>
#include <QStringList>

// The globals of Unit1 other than the document's (TableDocument holds
// CurrentFile, Separator and Found). Each group below has one owner and is
// handed on its own to the helpers that need it. One instance lives for the
// whole run, with the start values the window is designed with; settings may
// replace them at start.

// The colours the cells are painted with.
struct GridColors {
    TColor Line1Color = colors::DefaultLine1;
    TColor Line2Color = colors::DefaultLine2;
    TColor FontColor = colors::DefaultFont;
};

// The language in use.
struct LanguageState {
    // Position of its item in the Language menu.
    int LanguageID = 0;
    QString CurrentLanguage;
    // Every caption, hint and message in that language.
    LanguageTexts Texts;
};

// The search engines of search.egs and the one chosen for Search Online.
struct EngineState {
    int EngineIndex = 0;
    QString SearchUrl;
    QStringList EngineLines;
};

// The version the update server offered last.
struct UpdateState {
    QString UpdateVersion;
    QString UpdateName;
};

struct FormGlobals {
    // Remembered entries of the file dialogs, from 1; 0 preselects the first.
    int OpenFilterIndex = 0;
    int SaveFilterIndex = 0;
    int EID = 0;
    // The folder each file dialog last chose a file in (empty: none yet).
    QString OpenFolder;
    QString SaveFolder;
    QString ExportFolder;
    QString ScreenshotFolder;

    GridColors colors;
    LanguageState language;
    EngineState engines;
    UpdateState update;

    // The cell under the mouse at the last hint update; -1, -1 outside every cell.
    int HintCol = 0;
    int HintRow = 0;
};
