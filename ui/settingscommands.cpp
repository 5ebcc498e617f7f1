// Settings (settings.cfg, the colour commands, Save Settings when Exit) and
// languages (the Language menu and langtolang).
#include "ui/Unit1.h"

#include "base/programfolder.h"
#include "language/languagefiles.h"
#include "language/languagetexts.h"
#include "settings/settingsstore.h"
#include "ui/gridview.h"
#include "ui/languagemenu.h"
#include "ui/prompter.h"
#include "ui/qtcolor.h"
#include "ui/settingsbinder.h"
#include "ui/Unit2.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace {

using namespace Qt::Literals::StringLiterals;

QString settingsPath()
{
    return settingsFilePath(programFolder());
}

// The colour dialog opens on black, not on the current colour.
bool pickColor(Prompter &prompter, TColor &setting)
{
    const std::optional<QColor> chosen = prompter.color(QColor(Qt::black));
    if (!chosen)
        return false;
    setting = fromQColor(*chosen);
    return true;
}

// The delegates read the colours from the window's state when they paint.
void repaintCells(GridView *grid)
{
    grid->viewport()->update();
    if (QTableView *header = grid->headerRowView())
        header->viewport()->update();
}

} // namespace

bool TForm1::settingsCommandReady(QStringView /*name*/) const
{
    return true;
}

bool TForm1::readSettingsAtStart()
{
    AppSettings settings;
    const Result<void> read = readSettings(settingsPath(), settings);
    SettingsBinder(*this).apply(settings);
    if (read)
        return true;
    // Shown once the event loop runs, over the window rather than before it.
    QTimer::singleShot(0, this, [this, error = read.error()] { showError(error); });
    return false;
}

bool TForm1::writeSettingsAtClose()
{
    const Result<void> written = writeSettings(settingsPath(), SettingsBinder(*this).collect());
    if (written)
        return true;
    showError(written.error());
    return false;
}

void TForm1::applyLanguageAtShow()
{
    langtolang(state.CurrentLanguage);
    // Where the window system holds back activation (focus stealing
    // prevention), the first click may open the menu before the window is
    // active; the files are listed by then all the same.
    connect(menu(u"Language1"), &QMenu::aboutToShow, this, &TForm1::FormActivate, Qt::SingleShotConnection);
}

void TForm1::buildLanguageMenuAtFirstActivation()
{
    LanguageMenu languages(menu(u"Language1"));
    languages.addLanguages(language::listLanguageNames(language::languageFolder(programFolder())),
                           [this](QAction *item) { menuitemsclick(item); });
    // The item of the language in use wins over the stored position, which
    // points elsewhere once the files have changed between runs; a first run
    // (no language yet) or a language whose file has gone keeps the position.
    const language::LanguageChecks current =
        language::languageChecks(languages.captions(), state.CurrentLanguage, state.LanguageID);
    if (current.checked.contains(true)) {
        languages.applyChecks(current);
        state.LanguageID = current.languageId;
    } else {
        languages.check(state.LanguageID);
    }
}

void TForm1::Line11Click()
{
    if (pickColor(*m_prompter, state.Line1Color))
        repaintCells(StringGrid1);
}

void TForm1::Line21Click()
{
    if (pickColor(*m_prompter, state.Line2Color))
        repaintCells(StringGrid1);
}

void TForm1::Font1Click()
{
    if (pickColor(*m_prompter, state.FontColor))
        repaintCells(StringGrid1);
}

void TForm1::Deafult1Click()
{
    AppSettings defaults;
    resetColors(defaults);
    state.Line1Color = defaults.Line1Color;
    state.Line2Color = defaults.Line2Color;
    state.FontColor = defaults.FontColor;
    repaintCells(StringGrid1);
}

void TForm1::saveexitClick()
{
    setChecked(u"saveexit", !isChecked(u"saveexit"));
}

void TForm1::English1Click()
{
    langtolang(u"English"_s);
}

void TForm1::menuitemsclick(QAction *item)
{
    langtolang(language::stripAccelerators(item->text()));
    item->setChecked(true);
}

void TForm1::langtolang(const QString &name)
{
    applyTexts(loadLanguage(language::languageFilePath(programFolder(), name)));
    if (Form2)
        Form2->applyTexts(state.Texts);

    LanguageMenu languages(menu(u"Language1"));
    const language::LanguageChecks checks = language::languageChecks(languages.captions(), name, state.LanguageID);
    languages.applyChecks(checks);
    state.LanguageID = checks.languageId;
    state.CurrentLanguage = name;
}
