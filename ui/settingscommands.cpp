// Settings (settings.cfg, the colour commands, Save Settings when Exit) and
// languages (the Language menu and langtolang).
#include "ui/Unit1.h"

#include "language/languagefiles.h"
#include "language/languagetexts.h"
#include "settings/programfolder.h"
#include "settings/settingsstore.h"
#include "ui/gridview.h"
#include "ui/languagemenu.h"
#include "ui/prompter.h"
#include "ui/qtcolor.h"
#include "ui/settingsbinder.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr QStringView SearchDialogName = u"Form2";
constexpr QStringView SearchDialogPrefix = u"Form2.";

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

// The search-engine dialog belongs to the online commands. It is reached
// through the design's component names (the dialog Form2, its Button1, Label1
// and Button2), so its texts follow the language whenever it exists.
QWidget *searchEngineDialog(QWidget *window, bool created)
{
    if (auto *dialog = window->findChild<QWidget *>(SearchDialogName.toString()))
        return dialog;
    if (!created)
        return nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == SearchDialogName)
            return widget;
    }
    return nullptr;
}

void applySearchDialogTexts(QWidget *dialog, const LanguageTexts &texts)
{
    if (!dialog)
        return;
    dialog->setWindowTitle(texts.searchEngineDialogCaption());
    texts.forEachTarget([dialog](const language::TextTarget &target, const QString &value) {
        if (target.kind != language::TargetKind::Caption || !target.name.startsWith(SearchDialogPrefix))
            return;
        const QString child = target.name.mid(SearchDialogPrefix.size()).toString();
        if (auto *button = dialog->findChild<QAbstractButton *>(child))
            button->setText(value);
        else if (auto *label = dialog->findChild<QLabel *>(child))
            label->setText(value);
    });
}

} // namespace

bool TForm1::settingsCommandReady(QStringView /*name*/) const
{
    return true;
}

bool TForm1::readSettingsAtStart()
{
    const SettingsReadResult read = readSettings(settingsPath());
    SettingsBinder(*this).apply(read.settings);
    if (!read.stopped)
        return true;
    // Shown once the event loop runs, over the window rather than before it.
    QTimer::singleShot(0, this, [this, error = read.error] { showError(error); });
    return false;
}

bool TForm1::writeSettingsAtClose()
{
    const QString error = writeSettings(settingsPath(), SettingsBinder(*this).collect());
    if (error.isEmpty())
        return true;
    showError(error);
    return false;
}

void TForm1::applyLanguageAtShow()
{
    langtolang(state.CurrentLanguage);
}

void TForm1::buildLanguageMenuAtFirstActivation()
{
    LanguageMenu languages(menu(u"Language1"));
    languages.addLanguages(language::listLanguageNames(language::languageFolder(programFolder())),
                           [this](QAction *item) { menuitemsclick(item); });
    languages.check(state.LanguageID);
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
    applySearchDialogTexts(searchEngineDialog(this, Form2 != nullptr), state.Texts);

    LanguageMenu languages(menu(u"Language1"));
    const language::LanguageChecks checks = language::languageChecks(languages.captions(), name, state.LanguageID);
    languages.applyChecks(checks);
    state.LanguageID = checks.languageId;
    state.CurrentLanguage = name;
}
