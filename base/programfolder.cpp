/*
 * Works out which folders the program reads and writes, in two steps: folderFacts gathers what the
 * environment and the file system say, and resolveProgramFolders turns those facts into paths
 * without looking at either. Nothing is cached, so each call of programFolders gathers afresh and
 * a changed variable shows in the next call. The program's folder is created only in
 * writableProgramFolder; the other functions just compute or test paths.
 */
#include "base/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::Literals::StringLiterals;

namespace {

QString withSlash(QString folder)
{
    if (!folder.endsWith(u'/') && !folder.endsWith(u'\\'))
        folder += u'/';
    return folder;
}

QString withoutTrailingSlashes(QString path)
{
    // The size test keeps the root: "/home/u//" becomes "/home/u", but "/" stays "/".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString xdgFolder(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules say a relative value is invalid and must be ignored.
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        return fallback;
    return withoutTrailingSlashes(value);
}

} // namespace

ProgramFolders resolveProgramFolders(const FolderFacts &facts)
{
    if (!facts.varneloHome.isEmpty()) {
        const QString folder = withSlash(facts.varneloHome);
        return {folder, folder, {}, folder};
    }
    // Both tests are needed: a writable folder alone would let root write beside an installed
    // executable.
    if (facts.executableFolderWritable && facts.installFolder.isEmpty()) {
        const QString folder = withSlash(facts.executableFolder);
        return {folder, folder, {}, folder};
    }
    ProgramFolders folders;
    folders.home = withSlash(facts.configHome) + u"varnelo/"_s;
    // Without an install folder this is a copy in a folder the user cannot write to, so its
    // shipped files lie beside the executable.
    folders.shipped = withSlash(facts.installFolder.isEmpty() ? facts.executableFolder : facts.installFolder);
    folders.userData = withSlash(facts.dataHome) + u"varnelo/"_s;
    folders.downloads = withSlash(facts.downloadFolder);
    return folders;
}

FolderFacts folderFacts(const QString &executableFolder)
{
    FolderFacts facts;
    facts.varneloHome = qEnvironmentVariable("VARNELO_HOME");
    facts.executableFolder = executableFolder;
    facts.executableFolderWritable = QFileInfo(executableFolder).isWritable();
    // Cleaning works on the text alone: "/usr/bin/../share/varnelo" becomes "/usr/share/varnelo".
    const QString install = QDir::cleanPath(executableFolder + u"/../share/varnelo"_s);
    if (QFileInfo(install).isDir())
        facts.installFolder = install;
    const QString home = QDir::homePath();
    facts.configHome = xdgConfigHome(home);
    facts.dataHome = xdgDataHome(home);
    facts.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (facts.downloadFolder.isEmpty())
        facts.downloadFolder = home;
    return facts;
}

ProgramFolders programFolders()
{
    // VARNELO_HOME alone decides without asking for the executable, so tests
    // and tools need no application object.
    const QString home = qEnvironmentVariable("VARNELO_HOME");
    if (!home.isEmpty()) {
        FolderFacts facts;
        facts.varneloHome = home;
        return resolveProgramFolders(facts);
    }
    return resolveProgramFolders(folderFacts(QCoreApplication::applicationDirPath()));
}

QString programFolder()
{
    return programFolders().home;
}

QString writableProgramFolder()
{
    const QString home = programFolder();
    QDir().mkpath(home);
    return home;
}

QString readablePath(const ProgramFolders &folders, const QString &fileName)
{
    const QString own = folders.home + fileName;
    // With one folder for both there is no second place to look, so home's path is returned even
    // when the file is missing.
    if (folders.shipped == folders.home || QFileInfo::exists(own))
        return own;
    const QString shipped = folders.shipped + fileName;
    return QFileInfo::exists(shipped) ? shipped : own;
}

QString xdgConfigHome(const QString &homeDir)
{
    return xdgFolder("XDG_CONFIG_HOME", withoutTrailingSlashes(homeDir) + u"/.config"_s);
}

QString xdgDataHome(const QString &homeDir)
{
    return xdgFolder("XDG_DATA_HOME", withoutTrailingSlashes(homeDir) + u"/.local/share"_s);
}

QString xdgStateHome(const QString &homeDir)
{
    return xdgFolder("XDG_STATE_HOME", withoutTrailingSlashes(homeDir) + u"/.local/state"_s);
}

// Does not go through programFolders: a portable copy that keeps its settings beside the
// executable still has its state under the user's XDG state folder.
QString stateFolder()
{
    const QString home = qEnvironmentVariable("VARNELO_HOME");
    if (!home.isEmpty())
        return withSlash(home);
    return withSlash(xdgStateHome(QDir::homePath())) + u"varnelo/"_s;
}
