// The INI reader and writer against the model of inimodel.h, and the settings
// file read back after it was written.

#include "base/inifile.h"
#include "fuzzsupport.h"
#include "inimodel.h"
#include "settings/settingsstore.h"

#include <QStringList>

#include <utility>
#include <vector>

using fuzzsupport::Input;

namespace {

const QString kMissing = QStringLiteral("\x01missing");

// Names the writes may use: the file's own and a few fixed ones. Names that
// the writer could not spell as a line of their own are left out.
QStringList writableNames(QStringList names, bool section)
{
    names << QStringLiteral("Main") << QStringLiteral("language") << QStringLiteral("x y");
    QStringList out;
    for (const QString &n : names) {
        const QString t = n.trimmed();
        if (t.isEmpty() || t.contains(u'\r') || t.contains(u'\n') || (section ? t.contains(u']') : t.contains(u'='))
            || t.startsWith(u'['))
            continue;
        out << t;
    }
    return out;
}

// Every section and key the file names, and a few it does not.
std::vector<std::pair<QString, QString>> queries(const inimodel::Model &model)
{
    std::vector<std::pair<QString, QString>> q;
    for (const auto &s : model.sections()) {
        for (const auto &k : s.keys)
            q.emplace_back(s.name, k.name);
        q.emplace_back(s.name, QStringLiteral("absent"));
    }
    q.emplace_back(QStringLiteral("absent"), QStringLiteral("absent"));
    return q;
}

void checkAgrees(const IniFile &ini, const inimodel::Model &model,
                 const std::vector<std::pair<QString, QString>> &keys)
{
    for (const auto &[section, key] : keys) {
        const std::optional<QString> expected = model.read(section, key);
        FUZZ_CHECK(ini.readString(section, key, kMissing) == expected.value_or(kMissing));
        FUZZ_CHECK(ini.valueExists(section, key) == expected.has_value());
        FUZZ_CHECK(ini.sectionExists(section) == (model.section(section) != nullptr));
    }
}

void fuzzIni(Input &in)
{
    const QByteArray text = in.bytes(2048);
    const IniFile empty(fuzzsupport::scratchPath(QStringLiteral("none.ini")));
    FUZZ_CHECK(empty.toBytes().isEmpty());

    IniFile ini(fuzzsupport::writeScratch(QStringLiteral("file.ini"), text));
    const inimodel::Model before(text);
    std::vector<std::pair<QString, QString>> keys = queries(before);
    checkAgrees(ini, before, keys);
    // Untouched, the file is written back as it was read (line ends aside).
    FUZZ_CHECK(inimodel::Model(ini.toBytes()).sections().size() == before.sections().size());

    QStringList sectionNames, keyNames;
    for (const auto &s : before.sections()) {
        sectionNames << s.name;
        for (const auto &k : s.keys)
            keyNames << k.name;
    }
    sectionNames = writableNames(sectionNames, true);
    keyNames = writableNames(keyNames, false);

    // Writes in one batch, so nothing reaches the disk.
    ini.beginBatch();
    std::vector<std::pair<std::pair<QString, QString>, QString>> written;
    for (int n = in.below(6); n > 0 && !in.empty(); --n) {
        const QString section = sectionNames[in.below(int(sectionNames.size()))];
        const QString key = keyNames[in.below(int(keyNames.size()))];
        const QString value = QString::fromUtf8(in.bytes(40));
        FUZZ_CHECK(ini.writeString(section, key, value));
        written.push_back({{section, key}, value});
        keys.emplace_back(section, key);
    }

    const inimodel::Model after(ini.toBytes());
    checkAgrees(ini, after, keys);
    for (const auto &[sk, v] : written) {
        // The last write of a key decides; the others must not have moved.
        QString last = v;
        for (const auto &[sk2, v2] : written)
            if (sk2.first.compare(sk.first.trimmed(), Qt::CaseInsensitive) == 0
                && sk2.second.compare(sk.second.trimmed(), Qt::CaseInsensitive) == 0)
                last = v2;
        QByteArray bytes = last.toUtf8();
        bytes.removeIf([](char c) { return c == '\r' || c == '\n'; });
        FUZZ_CHECK(after.read(sk.first, sk.second) == inimodel::valueText(bytes));
    }
    for (const auto &[section, key] : keys) {
        bool touched = false;
        for (const auto &[sk, v] : written)
            touched |= sk.first.compare(section.trimmed(), Qt::CaseInsensitive) == 0
                && sk.second.compare(key.trimmed(), Qt::CaseInsensitive) == 0;
        if (!touched)
            FUZZ_CHECK(after.read(section, key) == before.read(section, key));
    }
}

bool plain(const QString &s)
{
    if (s != s.trimmed() || s.size() > 2047)
        return false;
    return !(s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front());
}

// Whatever settings a file gives, writing them and reading them back gives
// them again (texts that reading would change are left out).
void fuzzSettings(Input &in)
{
    const QString path = fuzzsupport::writeScratch(QStringLiteral("settings.cfg"), in.rest());
    AppSettings first;
    if (!readSettings(path, first))
        return;
    for (const QString *s : {&first.CurrentLanguage, &first.UpdateServer, &first.OpenFolder, &first.SaveFolder,
                             &first.ExportFolder, &first.ScreenshotFolder})
        if (!plain(*s) || s->contains(u'\r') || s->contains(u'\n'))
            return;
    FUZZ_CHECK(writeSettings(path, first));
    AppSettings second;
    FUZZ_CHECK(readSettings(path, second));
    if (first.SettingsSave) {
        FUZZ_CHECK(second == first);
    } else {
        // Only the toggle is written then; the rest stays as the file had it.
        FUZZ_CHECK(!second.SettingsSave);
        second.SettingsSave = first.SettingsSave;
        FUZZ_CHECK(second == first);
    }
}

} // namespace

FUZZ_TARGET
{
    Input in(data, size);
    if (in.byte() & 1)
        fuzzSettings(in);
    else
        fuzzIni(in);
    return 0;
}
