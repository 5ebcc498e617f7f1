#pragma once

#include <QString>

// Where the program keeps its files. One rule, first match wins:
//  1. VARNELO_HOME, when set and not empty, is the program folder: every file
//     (settings.cfg, search.egs, lang/, downloads) is read and written there.
//  2. Otherwise the executable's folder, when the user can write to it and it
//     is not an installed copy: a build folder or an unpacked portable copy
//     keeps everything beside the program, as on Windows.
//  3. Otherwise the files are the user's: settings.cfg and search.egs live in
//     $XDG_CONFIG_HOME/varnelo (~/.config/varnelo), created on first write;
//     the shipped lang/ files and default search.egs are read from the install
//     folder when the user has none of their own; the user's own language
//     files in $XDG_DATA_HOME/varnelo/lang (~/.local/share/varnelo/lang) are
//     listed beside the shipped ones; update downloads go to the user's
//     download folder.
// An installed copy is an executable with ../share/varnelo beside its folder
// (/usr/bin/varnelo with /usr/share/varnelo); that folder is its install
// folder. Even root, who could write to /usr/bin, gets rule 3 there, so
// nothing is ever written into a packaged tree.

// Every folder ends with '/'.
struct ProgramFolders {
    QString home;      // settings.cfg and search.egs are read and written here
    QString shipped;   // lang/ and the default search.egs as installed
    QString userData;  // holds the user's own lang/; empty under rules 1 and 2
    QString downloads; // downloaded versions
};

// What the rule looks at, gathered from the process by folderFacts.
struct FolderFacts {
    QString varneloHome;       // the variable's value; empty when unset
    QString executableFolder;
    bool executableFolderWritable = false;
    QString installFolder;     // ../share/varnelo beside executableFolder; empty when there is none
    QString configHome;        // $XDG_CONFIG_HOME as the XDG rules read it
    QString dataHome;          // $XDG_DATA_HOME likewise
    QString downloadFolder;    // the desktop's download folder
};

ProgramFolders resolveProgramFolders(const FolderFacts &facts);

// The facts for an executable in executableFolder, the rest from the
// environment and the file system.
FolderFacts folderFacts(const QString &executableFolder);

// The rule applied to this process; needs a QCoreApplication unless
// VARNELO_HOME is set.
ProgramFolders programFolders();

// programFolders().home: where settings.cfg and search.egs belong.
QString programFolder();

// home, created when missing (rule 3 makes ~/.config/varnelo on the first
// write). Creating it is not checked here: the write that follows reports a
// folder it cannot write to with its own message.
QString writableProgramFolder();

// Where to read fileName: home's copy when it exists or nothing was shipped
// under that name, else the shipped copy.
QString readablePath(const ProgramFolders &folders, const QString &fileName);

// $XDG_CONFIG_HOME and $XDG_DATA_HOME as the XDG rules read them: the
// variable's value without trailing '/' when it is an absolute path, else
// ~/.config and ~/.local/share under homeDir.
QString xdgConfigHome(const QString &homeDir);
QString xdgDataHome(const QString &homeDir);

// Where the program keeps per-user state (copies of files being written in
// place, the recovery journal): the program folder when VARNELO_HOME is set,
// else $XDG_STATE_HOME/varnelo (~/.local/state/varnelo). Ends with '/'; not
// created here.
QString stateFolder();
QString xdgStateHome(const QString &homeDir);
