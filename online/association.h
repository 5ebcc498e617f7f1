#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Making Varnelo the user's handler of .csv files, as data first: the window
// lists the entries for its own program path, applies them and shows the
// result. On Linux that is the freedesktop form (a desktop entry, the text/csv
// default in mimeapps.list, the icons); the Windows registry table is data too.
namespace association {

// Named by the program's AppStream id (the maker's web host reversed), as
// software centres match an entry to its AppStream file by name; the package's
// build checks that the two agree.
inline constexpr char DesktopFileName[] = "example.quennet.varnelo.desktop";
inline constexpr char IconName[] = "varnelo";
inline constexpr char MimeType[] = "text/csv";
// The icon name that desktops look up for text/csv documents.
inline constexpr char DocumentIconName[] = "text-csv";

// Where the user's files go; both absolute, without a trailing separator.
struct UserDirs {
    QString dataHome;   // $XDG_DATA_HOME, by default ~/.local/share
    QString configHome; // $XDG_CONFIG_HOME, by default ~/.config

    // The default places under homeDir.
    static UserDirs forHome(const QString &homeDir);
    // The places for homeDir honouring XDG_DATA_HOME and XDG_CONFIG_HOME of
    // the process environment when they hold absolute paths.
    static UserDirs fromEnvironment(const QString &homeDir);
};

enum class Base { DataHome, ConfigHome };

// A file written whole, replacing what was there.
struct FileEntry {
    Base base = Base::DataHome;
    QString relativePath;
    QByteArray content;
};

// One key to set in one section of mimeapps.list. With prepend the value is a
// ";"-terminated list: value goes first and the ids already listed stay after
// it; otherwise the value replaces the key's value. With remove, value is
// taken out of the key's list (the key goes when nothing is left).
struct MimeAppsChange {
    enum class Mode { Set, Prepend, Remove };
    QByteArray section;
    QByteArray key;
    QByteArray value;
    Mode mode = Mode::Set;
};

struct Entries {
    QList<FileEntry> files;
    // Merged into <configHome>/mimeapps.list; every other line stays as it was.
    QList<MimeAppsChange> mimeApps;
};

struct Icons {
    QByteArray appSvg;      // the program's icon; not installed when empty
    QByteArray documentSvg; // the CSV document icon; not installed when empty
};

// The Exec value for a desktop entry: the program's path quoted as the Desktop
// Entry Specification asks (so blanks, quotes, "$", "`", "\" and "%" survive)
// followed by " %f".
QByteArray desktopExec(const QString &programPath);

// The placeholder for the Exec value in the desktop entry's template, the
// one file that the install and the in-app association both fill in.
inline constexpr char ExecPlaceholder[] = "@VARNELO_EXEC@";

// The desktop entry for the program at programPath: desktopTemplate with
// every ExecPlaceholder replaced by desktopExec(programPath).
QByteArray desktopEntry(const QByteArray &desktopTemplate, const QString &programPath);

// Everything to write for the program at programPath (absolute), its desktop
// entry made from desktopTemplate. When installedEntry (the install that the
// program belongs to already put its desktop entry and icons into the system's
// folders) only the text/csv default is set: a user copy of the entry would
// hide the installed one and outlive the package's removal.
Entries linuxEntries(const QString &programPath, const Icons &icons, const QByteArray &desktopTemplate,
                     bool installedEntry = false);

// Whether the install whose shared data is installFolder (<prefix>/share/
// varnelo, empty for a copy that is not installed) has its desktop entry in
// <prefix>/share/applications.
bool hasInstalledEntry(const QString &installFolder);

// Merges changes into the text of a mimeapps.list. Lines are kept byte for
// byte except the ones set; a missing section is added at the end.
// Applying the same changes again gives the same text.
QByteArray mergeMimeApps(const QByteArray &existing, const QList<MimeAppsChange> &changes);

// Writes the entries below dirs, creating folders as needed; every file is
// written through a temporary file, and mimeapps.list is merged, not replaced.
// Running it twice gives identical files. Stops at the first failure with its
// message ("Cannot create file \"<path>\". <reason>", or "Cannot open file
// ..." for a mimeapps.list that cannot be read, which is then left alone).
// What was written before a failure stays written.
Result<void> applyAssociation(const Entries &entries, const UserDirs &dirs);

// Starts update-desktop-database on applicationsDir, without waiting for it,
// when that tool is found in searchPaths (the PATH when empty). Returns whether
// it started; a missing tool or a failing run is no error, the desktop just
// picks the entry up later.
bool refreshDesktopDatabase(const QString &applicationsDir,
                            const QStringList &searchPaths = {});

// One value of the Windows registry: the default (unnamed) text value of key,
// under HKEY_CLASSES_ROOT.
struct RegistryValue {
    QString key;
    QString value;
};

// The key deleted with all below it before the values are written.
inline constexpr char StaleRegistryKey[] = "CSV_auto_file";

// The registry values for the program at programPath (a Windows path), in the
// order they are written. The file type is named after the program file.
QList<RegistryValue> windowsRegistryValues(const QString &programPath);

} // namespace association
