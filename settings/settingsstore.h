#pragma once

#include "base/colors.h"
#include "base/result.h"

#include <QString>

#include <span>
#include <variant>

// Every setting of settings.cfg with its start value, which is also
// the value used when the file lacks the key. Member names are the design's.
struct AppSettings {
    bool SettingsSave = true;   // Main/SettingsSave: check mark of saveexit
    int Left = 372;             // Main/Left .. Height: the main window's bounds
    int Top = 228;
    int Width = 650;
    int Height = 485;
    int OpenFilterIndex = 0;    // Main/LID
    int SaveFilterIndex = 0;    // Main/SID
    int EID = 0;                // Main/EID
    bool AutoResize = false;    // Settings/AutoResize: Autoresize1
    bool Label = false;         // Settings/Label: Label1 and the grid's header row
    bool ToolBar = true;        // View/ToolBar: oolbar1 and ToolBar1
    bool StatusBar = true;      // View/StatusBar: Statusbar2 and StatusBar1
    bool AlwaysOnTop = false;   // View/AlwaysOnTop: aotop
    TColor Line1Color = colors::DefaultLine1; // Settings/Line1
    TColor Line2Color = colors::DefaultLine2; // Settings/Line2
    TColor FontColor = colors::DefaultFont;   // Settings/Font
    int EngineIndex = 0;        // Search/Online
    int LanguageID = 0;         // Language/ID
    QString CurrentLanguage;    // Language/Current
    // Main/UpdateServer: read, never written. Where the update check asks
    // (scheme and host, no trailing "/version.php"); empty = the maker's
    // server, which the update check knows.
    QString UpdateServer;
    // Folders/Open, Save, Export, Screenshot: where each file dialog last
    // chose a file, so that it opens there next time.
    QString OpenFolder;
    QString SaveFolder;
    QString ExportFolder;
    QString ScreenshotFolder;
    // View/Headers: the grid's row numbers and column letters.
    bool Headers = true;
    // Recent/File1 .. File8: the files last opened or saved, newest first;
    // empty entries at the end.
    QString RecentFile1, RecentFile2, RecentFile3, RecentFile4, RecentFile5, RecentFile6, RecentFile7,
        RecentFile8;

    bool operator==(const AppSettings &) const = default;
};

// One row of the key table that drives both reading and writing. The member's
// type is the value's type: bool = boolean, int = integer, TColor = colour,
// QString = text.
struct SettingKey {
    enum class Write : quint8 {
        OnSave, // written at close when SettingsSave is on, in writeRank order
        Always, // written at every close, after the others (SettingsSave)
        Never,  // read only (UpdateServer)
        OnSaveWhenSet, // as OnSave, but only a text that is not empty
        // as OnSave, but only a value other than the start value, or one
        // the file already holds (so that going back to it is kept)
        OnSaveWhenChanged,
    };
    using Member = std::variant<bool AppSettings::*, int AppSettings::*, TColor AppSettings::*,
                                QString AppSettings::*>;

    const char16_t *section;
    const char16_t *key;
    Member member;
    Write write;
    int writeRank; // position in FormClose's order, from 1
};

// The key table in the order FormCreate reads it.
std::span<const SettingKey> settingKeys();

// FormCreate's reading of settings.cfg into settings, in the start-up order,
// each read's default being the value in memory (pass AppSettings() for the
// start values). A missing file, section or key keeps that value; nothing is
// created. A colour that is neither a name nor an integer fails with
// "'<value>' is not a valid integer value": reading stops there, so it and
// every later key keep their values, and the window does not accept dropped
// files in this run.
Result<void> readSettings(const QString &path, AppSettings &settings);

// FormClose's writing: when settings.SettingsSave, the 18 other keys in the
// close order (SettingKey::writeRank), then always Main/SettingsSave. The file
// is written once; a new file holds its sections in the order Settings, View,
// Search, Language, Main. Fails with "Unable to write to <path>. <reason>", the file
// then left as it was.
Result<void> writeSettings(const QString &path, const AppSettings &settings);

// programFolder (with its trailing separator) + "settings.cfg".
QString settingsFilePath(const QString &programFolder);

// Deafult1Click: the three grid colours back to their start values.
void resetColors(AppSettings &settings);
