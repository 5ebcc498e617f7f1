/*
 * Checks how the program registers itself as a handler for CSV files, on Linux through desktop
 * files and on Windows through registry values. On the Linux side linuxEntries turns a program
 * path, icons and the desktop template into a list of files and MIME changes, and applyAssociation
 * then writes these below a pair of user folders. The tests that write root those folders in a
 * temporary directory, so the real home is left alone, and compare whole files or whole directory
 * trees. Merging into an existing mimeapps.list is also tested on plain byte arrays, without a
 * disk.
 */
#include "online/association.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace association;

namespace {

// The blank matters: without quotes around it, Exec would read this path as a program "/opt/My"
// with an argument.
const QString ProgramWithBlanks = u"/opt/My Apps/varnelo"_s;
// The two contents differ, so a test notices if the application icon and the document icon are
// swapped.
const Icons TestIcons{"<svg>app</svg>", "<svg>csv</svg>"};

// A file that cannot be opened gives a marker instead of an empty array, so it is told apart from
// an empty file and simply fails a comparison with real content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The parent folders are made first, because opening a file for writing does not create them. A
// failed ASSERT returns from this helper only; the calling test runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Every file below root with its content.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    // The map is sorted by path, so two snapshots compare equal whatever order the directory walk
    // takes.
    QMap<QString, QByteArray> files;
    // Hidden is needed to get into .config and .local, where the files under test live. Folders
    // themselves are not recorded, so an empty one leaves no trace in the snapshot.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, readFile(path));
    }
    return files;
}

// The template that the package installs from.
QByteArray desktopTemplate()
{
    return readFile(QStringLiteral(VARNELO_SOURCE_DIR "/resources/varnelo.desktop.in"));
}

TEST(Association, ExecQuotesThePathAsDesktopEntriesRequire)
{
    // Quotes, dollar signs, backticks and backslashes are escaped twice: once for the quoted
    // argument, once for the string value of the desktop file. A quote thus gets two backslashes
    // before it, and one backslash becomes four. A percent sign is doubled because a single one
    // starts a field code such as the %f at the end.
    const struct {
        QString path;
        QByteArray exec;
    } cases[] = {
        {u"/usr/bin/varnelo"_s, "\"/usr/bin/varnelo\" %f"},
        {ProgramWithBlanks, "\"/opt/My Apps/varnelo\" %f"},
        {u"/o/a\"b"_s, "\"/o/a\\\\\"b\" %f"},
        {u"/o/$HOME/`x`"_s, "\"/o/\\\\$HOME/\\\\`x\\\\`\" %f"},
        {u"/o/back\\slash"_s, "\"/o/back\\\\\\\\slash\" %f"},
        {u"/o/100%/v"_s, "\"/o/100%%/v\" %f"},
        {u"/o/\u00FC"_s, "\"/o/\xC3\xBC\" %f"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(desktopExec(c.path), c.exec) << qPrintable(c.path);
}

TEST(Association, EntriesForAProgramPathWithBlanks)
{
    const Entries entries = linuxEntries(ProgramWithBlanks, TestIcons, desktopTemplate());
    // This has to be an ASSERT, since the indexes below would run past the end of a shorter list.
    ASSERT_EQ(entries.files.size(), 3);
    EXPECT_EQ(entries.files[0].base, Base::DataHome);
    EXPECT_EQ(entries.files[0].relativePath, u"applications/example.quennet.varnelo.desktop"_s);
    const QByteArray entry = entries.files[0].content;
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n")) << entry.constData();
    // The line breaks at both ends make this match a whole line, so an Exec with something before
    // or after it fails.
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/My Apps/varnelo\" %f\n")) << entry.constData();
    EXPECT_TRUE(entry.contains("\nMimeType=text/csv;text/tab-separated-values;\n")) << entry.constData();
    EXPECT_FALSE(entry.contains('@')) << "every placeholder is filled";
    // Filling in the template may change nothing but the Exec placeholder; the rest has to stay
    // byte for byte.
    EXPECT_EQ(entry, QByteArray(desktopTemplate()).replace(ExecPlaceholder, desktopExec(ProgramWithBlanks)));
    EXPECT_EQ(entries.files[1].relativePath, u"icons/hicolor/scalable/apps/varnelo.svg"_s);
    EXPECT_EQ(entries.files[1].content, TestIcons.appSvg);
    EXPECT_EQ(entries.files[2].relativePath, u"icons/hicolor/scalable/mimetypes/text-csv.svg"_s);
    EXPECT_EQ(entries.files[2].content, TestIcons.documentSvg);

    // Icons the caller does not have are not installed as empty files.
    EXPECT_EQ(linuxEntries(ProgramWithBlanks, {}, desktopTemplate()).files.size(), 1);
}

TEST(Association, ApplyWritesTheFilesAndTwiceGivesTheSame)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const Entries entries = linuxEntries(ProgramWithBlanks, TestIcons, desktopTemplate());
    // Comparing the error text with an empty string, instead of asking ok(), puts the reason into
    // the test output on failure.
    ASSERT_EQ(applyAssociation(entries, UserDirs::forHome(home.path())).error(), QString());

    const QMap<QString, QByteArray> once = snapshot(home.path());
    const QString share = home.path() + u"/.local/share/"_s;
    EXPECT_EQ(once.value(share + u"applications/example.quennet.varnelo.desktop"_s), entries.files[0].content);
    EXPECT_EQ(once.value(share + u"icons/hicolor/scalable/apps/varnelo.svg"_s), TestIcons.appSvg);
    EXPECT_EQ(once.value(share + u"icons/hicolor/scalable/mimetypes/text-csv.svg"_s),
              TestIcons.documentSvg);
    EXPECT_EQ(once.value(home.path() + u"/.config/mimeapps.list"_s),
              QByteArray("[Default Applications]\n"
                         "text/csv=example.quennet.varnelo.desktop\n"
                         "\n"
                         "[Added Associations]\n"
                         "text/csv=example.quennet.varnelo.desktop;\n"));
    // Three files from the entries plus mimeapps.list; a leftover temporary file would make it
    // five.
    EXPECT_EQ(once.size(), 4);

    // The second run meets the files of the first, so the merge has to recognise its own lines
    // instead of adding them again.
    ASSERT_EQ(applyAssociation(entries, UserDirs::forHome(home.path())).error(), QString());
    EXPECT_EQ(snapshot(home.path()), once);
}

TEST(Association, BesideAnInstalledEntryOnlyTheDefaultIsSet)
{
    // The installation prefix and the home are siblings below one root, so the later snapshot of
    // the home does not pick up the installed entry.
    QTemporaryDir root;
    const QString prefix = root.path() + u"/usr"_s;
    // The function is given the program's data folder and finds the entry in the applications
    // folder beside it: share/varnelo leads to share/applications. At this point only the data
    // folder exists, so the answer is no.
    QDir().mkpath(prefix + u"/share/varnelo"_s);
    EXPECT_FALSE(hasInstalledEntry(prefix + u"/share/varnelo"_s));
    EXPECT_FALSE(hasInstalledEntry(QString())) << "a copy that is not installed";
    writeFile(prefix + u"/share/applications/example.quennet.varnelo.desktop"_s, "[Desktop Entry]\n");
    EXPECT_TRUE(hasInstalledEntry(prefix + u"/share/varnelo"_s));

    // The last argument says that an entry is already installed: the file list stays empty even
    // though icons are given, while the MIME changes remain.
    const Entries entries = linuxEntries(prefix + u"/bin/varnelo"_s, TestIcons, desktopTemplate(), true);
    EXPECT_TRUE(entries.files.isEmpty());
    EXPECT_EQ(entries.mimeApps.size(), linuxEntries(ProgramWithBlanks, {}, desktopTemplate()).mimeApps.size());
    const QString home = root.path() + u"/home"_s;
    ASSERT_TRUE(applyAssociation(entries, UserDirs::forHome(home)).ok());
    const QMap<QString, QByteArray> written = snapshot(home);
    EXPECT_EQ(written.keys(), QStringList{home + u"/.config/mimeapps.list"_s});
    EXPECT_TRUE(written.first().contains("[Default Applications]\ntext/csv=example.quennet.varnelo.desktop\n"));
}

TEST(Association, MergeKeepsTheUsersOtherEntries)
{
    // The input collects the awkward cases: blanks around an equals sign, the program in the
    // middle of a list, a key that occurs twice, and a last line without a line end.
    const QByteArray existing =
        "# kept\n"
        "[Default Applications]\n"
        "text/html=firefox.desktop\n"
        "text/csv = libreoffice-calc.desktop\n"
        "image/png=eog.desktop\n"
        "\n"
        "[Added Associations]\n"
        "text/csv=libreoffice-calc.desktop;example.quennet.varnelo.desktop;gnumeric.desktop;\n"
        "text/plain=gedit.desktop;\n"
        "\n"
        "[Removed Associations]\n"
        "text/csv=example.quennet.varnelo.desktop;kate.desktop;\n"
        "text/csv=example.quennet.varnelo.desktop;\n"
        "[Other]\n"
        "x=y";
    // The default is replaced where it stood. In the added list the program moves from second
    // place to the front and the others keep their order. Of the two removed lines the first keeps
    // only kate.desktop, and the second, left with nothing, disappears. The last line gains a line
    // end.
    const QByteArray expected =
        "# kept\n"
        "[Default Applications]\n"
        "text/html=firefox.desktop\n"
        "text/csv=example.quennet.varnelo.desktop\n"
        "image/png=eog.desktop\n"
        "\n"
        "[Added Associations]\n"
        "text/csv=example.quennet.varnelo.desktop;libreoffice-calc.desktop;gnumeric.desktop;\n"
        "text/plain=gedit.desktop;\n"
        "\n"
        "[Removed Associations]\n"
        "text/csv=kate.desktop;\n"
        "[Other]\n"
        "x=y\n";
    const QList<MimeAppsChange> changes = linuxEntries(ProgramWithBlanks, {}, desktopTemplate()).mimeApps;
    const QByteArray merged = mergeMimeApps(existing, changes);
    EXPECT_EQ(merged, expected);
    // Merging the result once more must change nothing, or the list would alter with each run.
    EXPECT_EQ(mergeMimeApps(merged, changes), merged);

    // A key missing from an existing section goes in before the blank line
    // that ends it, so it stays in that section.
    EXPECT_EQ(mergeMimeApps("[Default Applications]\ntext/html=firefox.desktop\n\n"
                            "[Removed Associations]\ntext/csv=example.quennet.varnelo.desktop;\n",
                            changes),
              QByteArray("[Default Applications]\ntext/html=firefox.desktop\n"
                         "text/csv=example.quennet.varnelo.desktop\n\n"
                         "[Removed Associations]\n\n"
                         "[Added Associations]\ntext/csv=example.quennet.varnelo.desktop;\n"));
}

TEST(Association, ApplyMergesAnExistingMimeAppsList)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString list = home.path() + u"/.config/mimeapps.list"_s;
    writeFile(list, "[Default Applications]\ntext/html=firefox.desktop\n");

    ASSERT_EQ(applyAssociation(linuxEntries(ProgramWithBlanks, {}, desktopTemplate()), UserDirs::forHome(home.path())).error(),
              QString());
    // The missing key joins the existing section, the missing section follows after a blank line,
    // and no empty section for removed associations is created.
    EXPECT_EQ(readFile(list),
              QByteArray("[Default Applications]\ntext/html=firefox.desktop\n"
                         "text/csv=example.quennet.varnelo.desktop\n\n"
                         "[Added Associations]\ntext/csv=example.quennet.varnelo.desktop;\n"));
}

TEST(Association, UnwritableApplicationsFolderStopsWithTheError)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Tests run as root, where permissions do not stop a write: a regular
    // file where the folder belongs does.
    writeFile(home.path() + u"/.local/share/applications"_s, "not a folder");

    const QString error =
        applyAssociation(linuxEntries(ProgramWithBlanks, TestIcons, desktopTemplate()), UserDirs::forHome(home.path())).error();
    EXPECT_TRUE(error.startsWith(u"Cannot create file \""_s)) << qPrintable(error);
    EXPECT_TRUE(error.contains(u"applications/example.quennet.varnelo.desktop"_s)) << qPrintable(error);
    // Nothing after the failure was written.
    EXPECT_FALSE(QFileInfo::exists(home.path() + u"/.config/mimeapps.list"_s));
    // The icons come after the desktop entry in the file list, so they are not reached either.
    EXPECT_FALSE(QFileInfo::exists(home.path() + u"/.local/share/icons"_s));
}

TEST(Association, UnreadableMimeAppsListIsNeverReplaced)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString list = home.path() + u"/.config/mimeapps.list"_s;
    // A folder in place of the list cannot be opened as a file, not even by root.
    ASSERT_TRUE(QDir().mkpath(list));

    EXPECT_FALSE(
        applyAssociation(linuxEntries(ProgramWithBlanks, {}, desktopTemplate()), UserDirs::forHome(home.path())).ok());
    EXPECT_TRUE(QFileInfo(list).isDir());
}

TEST(Association, XdgVariablesMoveTheFilesWhenAbsolute)
{
    // The environment belongs to the whole process, so the old values are kept and put back for
    // the tests that run later.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // One variable is absolute and loses its trailing slash; the other is relative, so it is
    // ignored and the default below the home is used.
    qputenv("XDG_DATA_HOME", "/xdg/data/");
    qputenv("XDG_CONFIG_HOME", "relative/config");
    const UserDirs dirs = UserDirs::fromEnvironment(u"/home/u"_s);
    EXPECT_EQ(dirs.dataHome, u"/xdg/data"_s);
    EXPECT_EQ(dirs.configHome, u"/home/u/.config"_s);
    // qgetenv gives a null array for an unset variable, which keeps "unset" apart from "set but
    // empty" when restoring.
    oldData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", oldData);
    oldConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(Association, DesktopDatabaseRefreshRunsOnlyWhenTheToolExists)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    // The folder is never created, as only the argument counts. The blank in its name shows that
    // the path arrives as one argument.
    const QString applications = tools.filePath(u"apps dir"_s);
    EXPECT_FALSE(refreshDesktopDatabase(applications, {tools.path()}));

    const QString script = tools.filePath(u"update-desktop-database"_s);
    const QString record = tools.filePath(u"ran-with"_s);
    writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.toUtf8() + "'\n");
    // A freshly written file is not executable, and the script could not be started without this.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(refreshDesktopDatabase(applications, {tools.path()}));
    // The tool runs on its own; the record appears once it has.
    const QDeadlineTimer deadline(10000);
    // The record may be missing or still empty while the script runs, so the loop waits for the
    // full content, for ten seconds at most.
    while (readFile(record) != applications.toUtf8() && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_EQ(readFile(record), applications.toUtf8());
}

TEST(Association, WindowsRegistryValuesNameTheProgramFile)
{
    const QString p = u"C:\\Program Files\\Varnelo\\varnelo.exe"_s;
    // The program path is in quotes because of its blank, but %1 is not.
    const QString open = u"\"C:\\Program Files\\Varnelo\\varnelo.exe\" %1"_s;
    const QList<RegistryValue> values = windowsRegistryValues(p);
    // The order counts, since the values are compared position by position. The icon value has no
    // quotes and ends in a comma and the icon's index.
    const QList<std::pair<QString, QString>> expected{
        {u".csv"_s, u"varnelo.exe"_s},
        {u"Applications\\varnelo.exe\\Shell\\Open\\Command"_s, open},
        {u"Applications\\varnelo.exe\\Shell\\Edit\\Command"_s, open},
        {u"varnelo.exe\\Shell\\Open\\Command"_s, open},
        {u"varnelo.exe\\Shell\\Edit\\Command"_s, open},
        {u"varnelo.exe\\DefaultIcon"_s, u"C:\\Program Files\\Varnelo\\varnelo.exe,1"_s},
    };
    ASSERT_EQ(values.size(), expected.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].key, expected[i].first) << i;
        EXPECT_EQ(values[i].value, expected[i].second) << i;
    }
}

} // namespace
