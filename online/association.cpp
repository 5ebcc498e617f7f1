/*
 * Turns a program path into the data that makes the program the handler of CSV files, and on Linux
 * writes that data into the user's folders. linuxEntries builds the list of files and of
 * mimeapps.list changes without touching the disk, and applyAssociation then carries it out, files
 * first and the list last. The list is edited as plain lines by mergeMimeApps, which hands one
 * change after another to applyChange. The Windows side ends at a table of registry values.
 * Nothing is kept between calls, so each result depends on the arguments, the environment and the
 * files found.
 */
#include "online/association.h"

#include "base/fileio.h"
#include "base/programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace association {

namespace {

QString withoutTrailingSlashes(QString path)
{
    // The size test keeps a lone "/" from becoming an empty path.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString fileNameOf(const QString &path)
{
    // Both separators count, so a Windows path is cut correctly on Linux too. With neither present
    // both searches give -1 and the whole string is the name.
    const qsizetype cut = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

std::optional<QByteArray> sectionName(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    // The size test keeps a single "[" or "]" from passing as a header. "[]" does pass, with an
    // empty name.
    if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']'))
        return t.mid(1, t.size() - 2);
    return std::nullopt;
}

// The key of a "key=value" line, or nothing for comments and other lines.
std::optional<QByteArray> keyOf(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.startsWith('#'))
        return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    // Covers both a line without "=" and one with nothing before it.
    if (eq <= 0)
        return std::nullopt;
    return t.left(eq).trimmed();
}

// Cuts at the first "=", as keyOf does, so a value may itself contain "=". Meant for lines that
// keyOf accepted.
QByteArray valueOf(const QByteArray &line)
{
    return line.mid(line.indexOf('=') + 1).trimmed();
}

// Blank and repeated ids are dropped and the first occurrence keeps its place: " a;;b;a" gives a,
// b.
QList<QByteArray> idList(const QByteArray &value)
{
    QList<QByteArray> ids;
    for (const QByteArray &id : value.split(';')) {
        const QByteArray t = id.trimmed();
        if (!t.isEmpty() && !ids.contains(t))
            ids.append(t);
    }
    return ids;
}

// Ends every id with ";", the last one included, so a and b give "a;b;".
QByteArray joinIds(const QList<QByteArray> &ids)
{
    QByteArray value;
    for (const QByteArray &id : ids)
        value += id + ';';
    return value;
}

// Edits lines in place for one change. Only the first section with the wanted name is looked at;
// names and keys are compared exactly, after trimming.
void applyChange(QList<QByteArray> &lines, const MimeAppsChange &change)
{
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (sectionName(lines[i]) == change.section) {
            header = i;
            break;
        }
    }

    if (header < 0) {
        if (change.mode == MimeAppsChange::Mode::Remove)
            return;
        // Sets the new section off with one blank line, unless the text is empty or already ends
        // in one.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QByteArray());
        lines.append('[' + change.section + ']');
        const QByteArray value = change.mode == MimeAppsChange::Mode::Prepend
            ? joinIds({change.value})
            : change.value;
        lines.append(change.key + '=' + value);
        return;
    }

    // end stops at the next header or at the end of the text, so the section's lines are header +
    // 1 to end - 1.
    qsizetype end = header + 1;
    while (end < lines.size() && !sectionName(lines[end]))
        ++end;

    QList<qsizetype> matches;
    // Starting at the header makes a new key land right below it when the section is empty;
    // otherwise it follows the last non-blank line, ahead of the blank lines before the next
    // section.
    qsizetype lastContent = header;
    for (qsizetype i = header + 1; i < end; ++i) {
        if (!lines[i].trimmed().isEmpty())
            lastContent = i;
        if (keyOf(lines[i]) == change.key)
            matches.append(i);
    }

    // Left unset, this means that the key's line is to be deleted, which only Remove can ask for.
    std::optional<QByteArray> newValue;
    const QByteArray oldValue = matches.isEmpty() ? QByteArray() : valueOf(lines[matches.first()]);
    switch (change.mode) {
    case MimeAppsChange::Mode::Set:
        newValue = change.value;
        break;
    case MimeAppsChange::Mode::Prepend: {
        QList<QByteArray> ids = idList(oldValue);
        // Taking the id out before putting it first moves it instead of doubling it: "a;b;" with b
        // prepended becomes "b;a;". This is also what makes a second run change nothing.
        ids.removeAll(change.value);
        ids.prepend(change.value);
        newValue = joinIds(ids);
        break;
    }
    case MimeAppsChange::Mode::Remove: {
        if (matches.isEmpty())
            return;
        QList<QByteArray> ids = idList(oldValue);
        // Returning here keeps the line byte for byte; going on would rewrite it in joinIds' form.
        if (!ids.contains(change.value))
            return;
        ids.removeAll(change.value);
        if (!ids.isEmpty())
            newValue = joinIds(ids);
        break;
    }
    }

    // Remove has already returned when there is no match, so newValue is set here.
    if (matches.isEmpty()) {
        lines.insert(lastContent + 1, change.key + '=' + *newValue);
        return;
    }
    // A later duplicate of the key would win over the line set here.
    for (qsizetype k = matches.size() - 1; k >= 1; --k)
        lines.removeAt(matches[k]);
    // The duplicates were removed from the back, and all of them lay below the first match, so its
    // index still holds.
    if (newValue)
        lines[matches.first()] = change.key + '=' + *newValue;
    else
        lines.removeAt(matches.first());
}

QString absolutePath(const UserDirs &dirs, Base base, const QString &relativePath)
{
    return (base == Base::DataHome ? dirs.dataHome : dirs.configHome) + u'/' + relativePath;
}

// Writes content unless the file already holds exactly it.
Result<void> writeIfChanged(const QString &path, const QByteArray &content)
{
    if (QFileInfo(path).isFile()) {
        // A file that cannot be read is simply written again.
        const Result<QByteArray> old = fileio::readWholeFile(path);
        if (old && *old == content)
            return {};
    }
    // A failure here shows up as the write's own message just below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return fileio::writeFileAtomic(path, content);
}

} // namespace

UserDirs UserDirs::forHome(const QString &homeDir)
{
    const QString home = withoutTrailingSlashes(homeDir);
    return {home + u"/.local/share"_s, home + u"/.config"_s};
}

UserDirs UserDirs::fromEnvironment(const QString &homeDir)
{
    return {xdgDataHome(homeDir), xdgConfigHome(homeDir)};
}

// For example, the path /opt/a$b is first quoted as "/opt/a\$b" and then written as "/opt/a\\$b"
// with %f after it. A reader undoes the two layers in the opposite order, so the two loops must
// not be swapped or merged.
QByteArray desktopExec(const QString &programPath)
{
    // Quoting comes first (", `, $ and \ get a backslash, % is doubled as
    // field codes need), then the string escapes of the file format, which
    // double every backslash again.
    QString quoted = u"\""_s;
    for (const QChar c : programPath) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u"\" %f"_s;

    QString value;
    for (const QChar c : std::as_const(quoted)) {
        switch (c.unicode()) {
        case u'\\': value += u"\\\\"_s; break;
        case u'\n': value += u"\\n"_s; break;
        case u'\t': value += u"\\t"_s; break;
        case u'\r': value += u"\\r"_s; break;
        default: value += c;
        }
    }
    return value.toUtf8();
}

QByteArray desktopEntry(const QByteArray &desktopTemplate, const QString &programPath)
{
    // replace() changes its object in place, so it works on a copy of the template.
    return QByteArray(desktopTemplate).replace(ExecPlaceholder, desktopExec(programPath));
}

Entries linuxEntries(const QString &programPath, const Icons &icons, const QByteArray &desktopTemplate,
                     bool installedEntry)
{
    Entries entries;
    if (!installedEntry) {
        entries.files.append({Base::DataHome, u"applications/"_s + QLatin1String(DesktopFileName),
                              desktopEntry(desktopTemplate, programPath)});
        if (!icons.appSvg.isEmpty())
            entries.files.append({Base::DataHome,
                                  u"icons/hicolor/scalable/apps/"_s + QLatin1String(IconName) + u".svg"_s,
                                  icons.appSvg});
        if (!icons.documentSvg.isEmpty())
            entries.files.append({Base::DataHome,
                                  u"icons/hicolor/scalable/mimetypes/"_s + QLatin1String(DocumentIconName)
                                      + u".svg"_s,
                                  icons.documentSvg});
    }

    using Mode = MimeAppsChange::Mode;
    // The three changes touch different sections, and applyAssociation has them merged in this
    // order.
    entries.mimeApps = {
        {"Default Applications", MimeType, DesktopFileName, Mode::Set},
        {"Added Associations", MimeType, DesktopFileName, Mode::Prepend},
        // An earlier "remove from Open With" would hide the new default.
        {"Removed Associations", MimeType, DesktopFileName, Mode::Remove},
    };
    return entries;
}

bool hasInstalledEntry(const QString &installFolder)
{
    // An empty folder would otherwise turn into a path starting at the file system's root.
    if (installFolder.isEmpty())
        return false;
    return QFileInfo::exists(installFolder + u"/../applications/"_s + QLatin1String(DesktopFileName));
}

QByteArray mergeMimeApps(const QByteArray &existing, const QList<MimeAppsChange> &changes)
{
    // split() gives an empty last piece for text ending in a newline, and one empty piece for
    // empty text. Dropping it keeps a blank line from being added on each merge. Text without a
    // final newline gains one below.
    QList<QByteArray> lines = existing.split('\n');
    if (existing.isEmpty() || existing.endsWith('\n'))
        lines.removeLast();
    for (const MimeAppsChange &change : changes)
        applyChange(lines, change);

    QByteArray merged;
    for (const QByteArray &line : std::as_const(lines))
        merged += line + '\n';
    return merged;
}

Result<void> applyAssociation(const Entries &entries, const UserDirs &dirs)
{
    // The files come before the list, so mimeapps.list does not name the new desktop entry until
    // that entry has been written.
    for (const FileEntry &file : entries.files) {
        Result<void> written =
            writeIfChanged(absolutePath(dirs, file.base, file.relativePath), file.content);
        if (!written)
            return written;
    }

    if (entries.mimeApps.isEmpty())
        return {};
    const QString mimeApps = dirs.configHome + u"/mimeapps.list"_s;
    QByteArray existing;
    if (QFileInfo::exists(mimeApps)) {
        // Never replace a list that could not be read: it holds the user's
        // other choices.
        const Result<QByteArray> read = fileio::readWholeFile(mimeApps);
        if (!read)
            return failure(read.error());
        existing = *read;
    }
    // A merge that changes nothing leaves the file untouched.
    return writeIfChanged(mimeApps, mergeMimeApps(existing, entries.mimeApps));
}

bool refreshDesktopDatabase(const QString &applicationsDir, const QStringList &searchPaths)
{
    const QString tool =
        QStandardPaths::findExecutable(u"update-desktop-database"_s, searchPaths);
    if (tool.isEmpty())
        return false;
    return QProcess::startDetached(tool, {applicationsDir});
}

// The .csv key points to a file type named n, and the keys starting with n describe that type. For
// C:\Apps\V.exe, n is V.exe, so .csv gets the value V.exe and the icon is set under
// V.exe\DefaultIcon. All these keys must use the same n.
QList<RegistryValue> windowsRegistryValues(const QString &programPath)
{
    const QString n = fileNameOf(programPath);
    const QString openCommand = u'"' + programPath + u"\" %1"_s;
    return {
        {u".csv"_s, n},
        {u"Applications\\"_s + n + u"\\Shell\\Open\\Command"_s, openCommand},
        {u"Applications\\"_s + n + u"\\Shell\\Edit\\Command"_s, openCommand},
        {n + u"\\Shell\\Open\\Command"_s, openCommand},
        {n + u"\\Shell\\Edit\\Command"_s, openCommand},
        {n + u"\\DefaultIcon"_s, programPath + u",1"_s},
    };
}

} // namespace association
