// Settings (settings.cfg, the colour commands, Save Settings when Exit) and
// languages (the Language menu and langtolang).
#include "ui/Unit1.h"

#include "base/inifile.h"
#include "base/programfolder.h"
#include "language/languagefiles.h"
#include "language/languagetexts.h"
#include "settings/settingsstore.h"
#include "ui/application.h"
#include "ui/gridview.h"
#include "ui/languagemenu.h"
#include "ui/prompter.h"
#include "ui/qtcolor.h"
#include "ui/recentfiles.h"
#include "ui/Unit2.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace {

using namespace Qt::Literals::StringLiterals;

QStringList languageFolders()
{
    return language::languageFolders(programFolders());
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

} // namespace

// Applied in FormCreate's order, each with its effect: the header row follows
// Label, the bars and the topmost state follow their marks. Autoresize only
// takes its mark; nothing is fitted here.
bool TForm1::readSettingsAtStart()
{
    AppSettings s;
    const Result<void> read = readSettings(settingsFilePath(programFolder()), s);
    setChecked(u"saveexit", s.SettingsSave);

    // The bounds are the outer frame's, brought fully onto a screen; the
    // frame is known only once the window is shown, when the client size is
    // corrected (fitFrameToStoredBounds).
    m_storedBounds = placeOnScreen(QRect(s.Left, s.Top, s.Width, s.Height), minimumSize(), screenAreas());
    move(m_storedBounds.topLeft());
    resize(m_storedBounds.size());

    state.OpenFilterIndex = s.OpenFilterIndex;
    state.SaveFilterIndex = s.SaveFilterIndex;
    state.EID = s.EID;
    state.OpenFolder = s.OpenFolder;
    state.SaveFolder = s.SaveFolder;
    state.ExportFolder = s.ExportFolder;
    state.ScreenshotFolder = s.ScreenshotFolder;
    setChecked(u"Headers1", s.Headers);
    StringGrid1->setHeadersShown(s.Headers);
    recentFiles().setFiles({s.RecentFile1, s.RecentFile2, s.RecentFile3, s.RecentFile4, s.RecentFile5,
                            s.RecentFile6, s.RecentFile7, s.RecentFile8});

    setChecked(u"Autoresize1", s.AutoResize);

    setChecked(u"Label1", s.Label);
    m_document->grid().setFixedRows(s.Label ? 1 : 0);

    // The view commands flip their mark together with what it stands for.
    if (isChecked(u"oolbar1") != s.ToolBar)
        oolbar1Click();
    if (isChecked(u"Statusbar2") != s.StatusBar)
        Statusbar2Click();
    if (isChecked(u"aotop") != s.AlwaysOnTop)
        aotopClick();

    state.colors = {s.Line1Color, s.Line2Color, s.FontColor};
    state.engines.EngineIndex = s.EngineIndex;
    state.language.LanguageID = s.LanguageID;
    state.language.CurrentLanguage = s.CurrentLanguage;

    if (read)
        return true;
    // Shown once the event loop runs, over the window rather than before it.
    QTimer::singleShot(0, this, [this, error = read.error()] { showError(error); });
    return false;
}

void TForm1::fitFrameToStoredBounds()
{
    if (m_storedBounds.isNull() || isMaximized() || isFullScreen())
        return;
    const QSize decorations = frameDecorations(*this);
    if (!decorations.isValid())
        return; // not known yet (or a window system without frames)
    const QRect bounds = m_storedBounds;
    m_storedBounds = QRect();
    // The minimum is the outer size's too.
    setMinimumSize(minimumSize() - decorations);
    resize(bounds.size() - decorations);
    move(bounds.topLeft());
}

bool TForm1::writeSettingsAtClose()
{
    AppSettings s;
    s.SettingsSave = isChecked(u"saveexit");
    // The outer frame, as the start applies it, so a restart puts the window
    // back where it was without growing by the decorations.
    const QRect frame = frameGeometry();
    s.Left = frame.x();
    s.Top = frame.y();
    s.Width = frame.width();
    s.Height = frame.height();
    s.OpenFilterIndex = state.OpenFilterIndex;
    s.SaveFilterIndex = state.SaveFilterIndex;
    s.EID = state.EID;
    s.OpenFolder = state.OpenFolder;
    s.SaveFolder = state.SaveFolder;
    s.ExportFolder = state.ExportFolder;
    s.ScreenshotFolder = state.ScreenshotFolder;
    s.Headers = isChecked(u"Headers1");
    QStringList recent = recentFiles().files();
    recent.resize(RecentFiles::MaxFiles);
    for (QString *file : {&s.RecentFile1, &s.RecentFile2, &s.RecentFile3, &s.RecentFile4, &s.RecentFile5,
                          &s.RecentFile6, &s.RecentFile7, &s.RecentFile8})
        *file = recent.takeFirst();
    s.AutoResize = isChecked(u"Autoresize1");
    s.Label = isChecked(u"Label1");
    s.ToolBar = isChecked(u"oolbar1");
    s.StatusBar = isChecked(u"Statusbar2");
    s.AlwaysOnTop = isChecked(u"aotop");
    s.Line1Color = state.colors.Line1Color;
    s.Line2Color = state.colors.Line2Color;
    s.FontColor = state.colors.FontColor;
    s.EngineIndex = state.engines.EngineIndex;
    s.LanguageID = state.language.LanguageID;
    s.CurrentLanguage = state.language.CurrentLanguage;

    const Result<void> written = writeSettings(settingsFilePath(writableProgramFolder()), s);
    if (written)
        return true;
    showError(written.error());
    return false;
}

void TForm1::applyLanguageAtShow()
{
    langtolang(state.language.CurrentLanguage);
    // Where the window system holds back activation (focus stealing
    // prevention), the first click may open the menu before the window is
    // active; the files are listed by then all the same.
    connect(menu(u"Language1"), &QMenu::aboutToShow, this, &TForm1::FormActivate, Qt::SingleShotConnection);
}

void TForm1::buildLanguageMenuAtFirstActivation()
{
    LanguageMenu languages(menu(u"Language1"));
    languages.addLanguages(language::listLanguageNames(languageFolders()),
                           [this](QAction *item) { menuitemsclick(item); });
    // The item of the language in use wins over the stored position, which
    // points elsewhere once the files have changed between runs; a first run
    // (no language yet) or a language whose file has gone keeps the position.
    LanguageState &inUse = state.language;
    const language::LanguageChecks current =
        language::languageChecks(languages.names(), inUse.CurrentLanguage, inUse.LanguageID);
    if (current.checked.contains(true)) {
        languages.applyChecks(current);
        inUse.LanguageID = current.languageId;
    } else {
        languages.check(inUse.LanguageID);
    }
}

void TForm1::Line11Click()
{
    if (pickColor(*m_prompter, state.colors.Line1Color))
        StringGrid1->repaintCells();
}

void TForm1::Line21Click()
{
    if (pickColor(*m_prompter, state.colors.Line2Color))
        StringGrid1->repaintCells();
}

void TForm1::Font1Click()
{
    if (pickColor(*m_prompter, state.colors.FontColor))
        StringGrid1->repaintCells();
}

void TForm1::Deafult1Click()
{
    AppSettings defaults;
    resetColors(defaults);
    state.colors = {defaults.Line1Color, defaults.Line2Color, defaults.FontColor};
    StringGrid1->repaintCells();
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
    langtolang(LanguageMenu::nameOf(item));
    item->setChecked(true);
}

void TForm1::langtolang(const QString &name)
{
    const QString file = language::findLanguageFile(languageFolders(), name);
    applyTexts(loadLanguage(file));
    const QString localeEntry = IniFile(file).readString(u"Language", u"locale", QString());
    useQtTranslation(language::localeOfLanguage(name, localeEntry));
    if (Form2)
        Form2->applyTexts(state.language.Texts);

    LanguageMenu languages(menu(u"Language1"));
    const language::LanguageChecks checks =
        language::languageChecks(languages.names(), name, state.language.LanguageID);
    languages.applyChecks(checks);
    state.language.LanguageID = checks.languageId;
    state.language.CurrentLanguage = name;
}
