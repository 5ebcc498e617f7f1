/*
 * Moves the program's settings between an AppSettings object and an ini file, driven in both
 * directions by one constant table. Each row ties a section and key to a pointer to member, and
 * the type of that member picks the ini call through std::visit. Reading follows the order of the
 * rows, while writing first selects rows by their write rule and then sorts them by rank. A new
 * setting therefore needs a member and a row here, and new branches only if its type is new.
 */
#include "settings/settingsstore.h"

#include "base/inifile.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

using W = SettingKey::Write;

// Read order = row order (FormCreate); write order = writeRank
// (FormClose). Language/ID is read "with the default 0", which is its start
// value, so the in-memory-default rule covers it.
constexpr std::array<SettingKey, 33> kKeys{{
    {u"Main", u"SettingsSave", &AppSettings::SettingsSave, W::Always, 19},
    {u"Main", u"Top", &AppSettings::Top, W::OnSave, 13},
    {u"Main", u"Left", &AppSettings::Left, W::OnSave, 12},
    {u"Main", u"Width", &AppSettings::Width, W::OnSave, 14},
    {u"Main", u"Height", &AppSettings::Height, W::OnSave, 15},
    {u"Main", u"LID", &AppSettings::OpenFilterIndex, W::OnSave, 16},
    {u"Main", u"SID", &AppSettings::SaveFilterIndex, W::OnSave, 17},
    {u"Main", u"EID", &AppSettings::EID, W::OnSave, 18},
    {u"Settings", u"AutoResize", &AppSettings::AutoResize, W::OnSave, 1},
    {u"Settings", u"Label", &AppSettings::Label, W::OnSave, 2},
    {u"View", u"ToolBar", &AppSettings::ToolBar, W::OnSave, 6},
    {u"View", u"StatusBar", &AppSettings::StatusBar, W::OnSave, 7},
    {u"View", u"AlwaysOnTop", &AppSettings::AlwaysOnTop, W::OnSave, 8},
    {u"Settings", u"Line1", &AppSettings::Line1Color, W::OnSave, 3},
    {u"Settings", u"Line2", &AppSettings::Line2Color, W::OnSave, 4},
    {u"Settings", u"Font", &AppSettings::FontColor, W::OnSave, 5},
    {u"Search", u"Online", &AppSettings::EngineIndex, W::OnSave, 9},
    {u"Language", u"ID", &AppSettings::LanguageID, W::OnSave, 10},
    {u"Language", u"Current", &AppSettings::CurrentLanguage, W::OnSave, 11},
    {u"Main", u"UpdateServer", &AppSettings::UpdateServer, W::Never, 0},
    // Added later: read and written after all the keys above (each
    // key's member a text).
    {u"Folders", u"Open", &AppSettings::OpenFolder, W::OnSaveWhenSet, 20},
    {u"Folders", u"Save", &AppSettings::SaveFolder, W::OnSaveWhenSet, 21},
    {u"Folders", u"Export", &AppSettings::ExportFolder, W::OnSaveWhenSet, 22},
    {u"Folders", u"Screenshot", &AppSettings::ScreenshotFolder, W::OnSaveWhenSet, 23},
    {u"View", u"Headers", &AppSettings::Headers, W::OnSaveWhenChanged, 24},
    {u"Recent", u"File1", &AppSettings::RecentFile1, W::OnSaveWhenChanged, 25},
    {u"Recent", u"File2", &AppSettings::RecentFile2, W::OnSaveWhenChanged, 26},
    {u"Recent", u"File3", &AppSettings::RecentFile3, W::OnSaveWhenChanged, 27},
    {u"Recent", u"File4", &AppSettings::RecentFile4, W::OnSaveWhenChanged, 28},
    {u"Recent", u"File5", &AppSettings::RecentFile5, W::OnSaveWhenChanged, 29},
    {u"Recent", u"File6", &AppSettings::RecentFile6, W::OnSaveWhenChanged, 30},
    {u"Recent", u"File7", &AppSettings::RecentFile7, W::OnSaveWhenChanged, 31},
    {u"Recent", u"File8", &AppSettings::RecentFile8, W::OnSaveWhenChanged, 32},
}};

// Merges several lambdas into one visitor whose call operators overload each other, so std::visit
// picks the branch by the pointer's type. A type in SettingKey::Member without a matching branch
// fails to compile.
template<class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets the template arguments be deduced from the lambdas in the braces, whose types cannot be
// written out.
template<class... F>
Overloaded(F...) -> Overloaded<F...>;

QStringView view(const char16_t *text)
{
    return QStringView(text);
}

} // namespace

std::span<const SettingKey> settingKeys()
{
    // The span refers to the table itself, which lives as long as the program, so callers may keep
    // it.
    return kKeys;
}

Result<void> readSettings(const QString &path, AppSettings &s)
{
    const IniFile ini(path);
    for (const SettingKey &k : kKeys) {
        const QStringView section = view(k.section);
        const QStringView key = view(k.key);
        Result<void> read = std::visit(
            Overloaded{
                [&](bool AppSettings::*m) -> Result<void> {
                    // The member's present value is passed as the default, so a missing key leaves
                    // it unchanged; the same holds for the other types.
                    s.*m = ini.readBool(section, key, s.*m);
                    return {};
                },
                [&](int AppSettings::*m) -> Result<void> {
                    s.*m = ini.readInteger(section, key, s.*m);
                    return {};
                },
                [&](QString AppSettings::*m) -> Result<void> {
                    s.*m = ini.readString(section, key, s.*m);
                    return {};
                },
                [&](TColor AppSettings::*m) -> Result<void> {
                    // Delphi's StringToColor: the default passed is the colour's
                    // written form, and a value that is neither a name nor an
                    // integer is StrToInt's conversion error.
                    const QString text = ini.readString(section, key, colors::colorToString(s.*m));
                    // When the key is missing, text is the present colour in written form.
                    // colorToString must therefore yield text that stringToColor accepts, or a
                    // file without the key would fail here.
                    const std::optional<TColor> color = colors::stringToColor(text);
                    if (!color)
                        return failure(QStringLiteral("'%1' is not a valid integer value").arg(text));
                    s.*m = *color;
                    return {};
                },
            },
            k.member);
        // Members set by earlier rows keep what was read from the file, so after a failure the
        // settings are partly loaded.
        if (!read)
            return read;
    }
    return {};
}

Result<void> writeSettings(const QString &path, const AppSettings &settings)
{
    IniFile ini(path);
    // Holds the start values that OnSaveWhenChanged rows are compared with.
    const AppSettings start;
    const auto changed = [&](const SettingKey &k) {
        // A key already in the file counts as changed even at its start value. With Headers
        // switched off and saved, the file holds a line for it; switching back on must overwrite
        // that line, or the next start would read the old value.
        if (ini.valueExists(view(k.section), view(k.key)))
            return true;
        return std::visit([&](auto AppSettings::*m) { return !(settings.*m == start.*m); }, k.member);
    };
    // The choice is complete before the first write, so valueExists sees the keys as they were
    // loaded. With SettingsSave off, only the Always row gets in, which is how the switch itself
    // is remembered.
    std::vector<const SettingKey *> order;
    // std::get throws if the member is not a QString, so OnSaveWhenSet may be used only on text
    // rows. A folder that is empty gets no write at all, which does not clear a line the file
    // already has.
    for (const SettingKey &k : kKeys) {
        // The three conditions test different values of write, so a row enters the list at most
        // once; a Never row matches none of them.
        if (k.write == W::Always || (k.write == W::OnSave && settings.SettingsSave))
            order.push_back(&k);
        // A folder not chosen yet is not worth a line.
        if (k.write == W::OnSaveWhenSet && settings.SettingsSave
            && !(settings.*std::get<QString AppSettings::*>(k.member)).isEmpty())
            order.push_back(&k);
        if (k.write == W::OnSaveWhenChanged && settings.SettingsSave && changed(k))
            order.push_back(&k);
    }
    // std::sort does not keep the order of equal elements, so ranks must stay unique among written
    // rows. Rank 1 puts Settings/AutoResize first although the table starts with
    // Main/SettingsSave, which has rank 19.
    std::sort(order.begin(), order.end(),
              [](const SettingKey *a, const SettingKey *b) { return a->writeRank < b->writeRank; });

    ini.beginBatch();
    for (const SettingKey *k : order) {
        const QStringView section = view(k->section);
        const QStringView key = view(k->key);
        // Inside the batch a write only changes memory; the file is written,
        // and can fail, at its end.
        Result<void> written = std::visit(
            Overloaded{
                [&](bool AppSettings::*m) { return ini.writeBool(section, key, settings.*m); },
                [&](int AppSettings::*m) { return ini.writeInteger(section, key, settings.*m); },
                [&](QString AppSettings::*m) { return ini.writeString(section, key, settings.*m); },
                [&](TColor AppSettings::*m) {
                    // Written in the same text form that readSettings parses back with
                    // stringToColor.
                    return ini.writeString(section, key, colors::colorToString(settings.*m));
                },
            },
            k->member);
        if (!written)
            return written;
    }
    // The result of the whole save is decided here, so it has to reach the caller.
    return ini.endBatch();
}

QString settingsFilePath(const QString &programFolder)
{
    return programFolder + QStringLiteral("settings.cfg");
}

void resetColors(AppSettings &settings)
{
    // Changes only the object in memory; the file gets these colours at the next writeSettings
    // with SettingsSave on.
    settings.Line1Color = colors::DefaultLine1;
    settings.Line2Color = colors::DefaultLine2;
    settings.FontColor = colors::DefaultFont;
}
