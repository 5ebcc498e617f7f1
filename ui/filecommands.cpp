// The file commands of the main window: New, Open, Save, Save as, a dropped
// file and the file named on the command line.
#include "ui/Unit1.h"

#include "base/savetarget.h"
#include "language/languagetexts.h"
#include "ui/backgroundwork.h"
#include "ui/gridview.h"
#include "ui/mnemonics.h"
#include "ui/prompter.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <atomic>

namespace {

const QString CsvPattern = QStringLiteral(" (*.csv)");
const QString TabPattern = QStringLiteral(" (*.tsv *.tab *.txt)");
const QString PipePattern = QStringLiteral(" (*.txt *.csv)");
const QString CsvExtension = QStringLiteral(".csv");
const QString TabExtension = QStringLiteral(".tsv");
const QString PipeExtension = QStringLiteral(".txt");
const QString CsvEnding = QStringLiteral("csv");

// Entries of the Open dialog, from 1. Tab and pipe come after the others so
// that a stored index keeps its meaning.
constexpr int SniffFilter = 1;
constexpr int CommaFilter = 2;
constexpr int SemicolonFilter = 3;
constexpr int TabFilter = 4;
constexpr int PipeFilter = 5;
// Entries of the Save-as dialog, from 1.
constexpr int SaveCommaFilter = 1;
constexpr int SaveSemicolonFilter = 2;
constexpr int SaveTabFilter = 3;
constexpr int SavePipeFilter = 4;

// "All files" stays last, after the separator entries and any added before it.
QStringList openFilters(const LanguageTexts &texts)
{
    return {texts.text(u"filter0") + CsvPattern, texts.text(u"filter4") + CsvPattern,
            texts.text(u"filter5") + CsvPattern, texts.text(u"filtertab") + TabPattern,
            texts.text(u"filterpipe") + PipePattern, texts.text(u"filterall") + QStringLiteral(" (*)")};
}

QStringList saveFilters(const LanguageTexts &texts)
{
    return {texts.text(u"filter4") + CsvPattern, texts.text(u"filter5") + CsvPattern,
            texts.text(u"filtertab") + TabPattern, texts.text(u"filterpipe") + PipePattern};
}

SeparatorRule openRule(int filterIndex)
{
    switch (filterIndex) {
    case SniffFilter: return SeparatorRule::Sniff;
    case CommaFilter: return SeparatorRule::Comma;
    case TabFilter: return SeparatorRule::Tab;
    case PipeFilter: return SeparatorRule::Pipe;
    case SemicolonFilter: return SeparatorRule::Semicolon;
    // "All files" sniffs.
    default: return SeparatorRule::Sniff;
    }
}

char saveSeparator(int filterIndex)
{
    switch (filterIndex) {
    case SaveCommaFilter: return ',';
    case SaveTabFilter: return '\t';
    case SavePipeFilter: return '|';
    default: return ';';
    }
}

QString separatorName(char separator)
{
    return separator == '\t' ? QStringLiteral("TAB") : QString(QLatin1Char(separator));
}

// Where a chosen save name writes: a name typed with the filter's extension is
// not given a second one.
SaveTarget chosenTarget(const Prompter::FileChoice &choice)
{
    const QString extension = choice.filterIndex == SaveTabFilter ? TabExtension
                            : choice.filterIndex == SavePipeFilter ? PipeExtension
                                                                    : CsvExtension;
    return choice.path.endsWith(extension, Qt::CaseInsensitive) ? SaveTarget{choice.path, QFileInfo::exists(choice.path)}
                                                                : saveTarget(choice.path, extension);
}

} // namespace

QString TForm1::currentFileFolder() const
{
    const QString &file = m_document.CurrentFile();
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

void TForm1::showError(const QString &message)
{
    m_prompter->error(Title.toString(), message);
}

bool TForm1::loadFile(const QString &path, SeparatorRule rule, int openFilterIndex)
{
    StringGrid1->finishEdit();
    // A file dropped or named while another is read replaces it.
    cancelLoad();
    if (startBackgroundLoad(path, rule, openFilterIndex))
        return true;
    Result<LoadedFile> loaded;
    ReadProgress progress;
    runWithProgress(
        this, plainCaption(action(u"Open1")), path, [&] { loaded = readCsvFile(path, rule, &progress); },
        [&] { return progress.percent(); });
    if (!loaded) {
        showError(loaded.error());
        return false;
    }
    applyLoadedFile(path, std::move(*loaded), openFilterIndex);
    return true;
}

void TForm1::applyLoadedFile(const QString &path, LoadedFile loaded, int openFilterIndex)
{
    if (openFilterIndex > 0)
        state.OpenFilterIndex = openFilterIndex;
    m_document.load(path, std::move(loaded));
    // An empty file gave the table of New, which has no header row.
    if (m_document.grid().FixedRows() == 0)
        setChecked(u"Label1", false);
    Resized();
    setPanel(FilePanel, m_document.CurrentFile());
    setPanel(SeparatorPanel, separatorName(m_document.Separator()));
    showFileFormat();
}

bool TForm1::writeFile(const QString &path, const CsvFormat &fileFormat)
{
    StringGrid1->finishEdit();
    Result<void> result;
    bool unrepresentable = false;
    runWithProgress(this, plainCaption(action(u"Save1")), path,
                    [&] { result = saveCsvFile(m_document.grid(), path, fileFormat, false, &unrepresentable); });
    // Never a silent '?': the user decides, and No leaves the file as it was.
    if (unrepresentable) {
        if (!m_prompter->question(Title.toString(), language::fillIn(text(u"unrepresentable"),
                                                                     textencoding::displayName(fileFormat.encoding))))
            return false;
        runWithProgress(this, plainCaption(action(u"Save1")), path,
                        [&] { result = saveCsvFile(m_document.grid(), path, fileFormat, true); });
    }
    if (!result) {
        showError(result.error());
        return false;
    }
    return true;
}

void TForm1::showFileFormat()
{
    m_encodingPanel->setText(textencoding::displayName(m_document.encoding()));
    m_lineEndButton->setText(lineEndName(m_document.lineEnd()));
    m_lineEndButton->setToolTip(text(u"lineend"));
}

void TForm1::buildReopenMenu()
{
    QMenu *reopen = menu(u"Reopen1");
    if (!reopen)
        return;
    QList<QByteArray> names{QByteArrayLiteral("UTF-8")};
    names += textencoding::legacyEncodings();
    for (const QByteArray &name : names) {
        QAction *choice = reopen->addAction(QString::fromLatin1(name));
        connect(choice, &QAction::triggered, this, [this, name] { reopenWithEncoding(name); });
    }
}

bool TForm1::tableIsModified() const
{
    return m_document.isModified();
}

void TForm1::reopenWithEncoding(const QByteArray &name)
{
    finishLoad();
    const QString path = m_document.CurrentFile();
    if (path.isEmpty())
        return;
    if (tableIsModified() && !m_prompter->question(Title.toString(), text(u"reopenmodified")))
        return;
    const TextEncoding encoding = name == "UTF-8" ? TextEncoding() : TextEncoding{EncodingKind::Legacy, name};
    // The separator in use stays; only the decoding changes.
    const char separator = m_document.Separator();
    const SeparatorRule rule = separator == ',' ? SeparatorRule::Comma
                             : separator == '\t' ? SeparatorRule::Tab
                             : separator == '|'   ? SeparatorRule::Pipe
                                                  : SeparatorRule::Semicolon;
    StringGrid1->finishEdit();
    Result<LoadedFile> loaded;
    ReadProgress progress;
    runWithProgress(
        this, plainCaption(action(u"Open1")), path, [&] { loaded = readCsvFile(path, rule, &progress, &encoding); },
        [&] { return progress.percent(); });
    if (!loaded) {
        showError(loaded.error());
        return;
    }
    m_document.load(path, std::move(*loaded));
    Resized();
    setPanel(SeparatorPanel, separatorName(m_document.Separator()));
    showFileFormat();
}

bool TForm1::maySaveChanges()
{
    StringGrid1->finishEdit();
    finishLoad();
    if (!m_document.isModified())
        return true;
    const QString &file = m_document.CurrentFile();
    const QString name = file.isEmpty() ? text(u"untitled") : QFileInfo(file).fileName();
    const Prompter::SaveButtons buttons{text(u"save"), text(u"dontsave"), text(u"cancel")};
    switch (m_prompter->saveChanges(Title.toString(), language::fillIn(text(u"savechanges"), name), buttons)) {
    case Prompter::SaveChoice::Save:
        return saveDocument();
    case Prompter::SaveChoice::DontSave:
        return true;
    case Prompter::SaveChoice::Cancel:
        break;
    }
    return false;
}

void TForm1::Close1Click()
{
    if (!maySaveChanges())
        return;
    m_document.reset();
    setPanel(FilePanel, QString());
    showFileFormat();
    setChecked(u"Label1", false);
}

void TForm1::Open1Click()
{
    if (!maySaveChanges())
        return;
    const auto choice = m_prompter->openFileIn(state.OpenFolder, currentFileFolder(), QString(),
                                               openFilters(state.language.Texts), state.OpenFilterIndex);
    if (!choice)
        return;
    loadFile(choice->path, openRule(choice->filterIndex), choice->filterIndex);
}

void TForm1::Save1Click()
{
    saveDocument();
}

void TForm1::Saveas1Click()
{
    saveDocumentAs();
}

bool TForm1::saveDocument()
{
    const QString file = m_document.CurrentFile();
    if (file.isEmpty())
        return saveDocumentAs();
    if (!writeFile(file, m_document.format()))
        return false;
    m_document.markSaved();
    m_prompter->information(plainCaption(action(u"Save1")), language::fillIn(text(u"saved"), file));
    return true;
}

bool TForm1::saveDocumentAs()
{
    const auto choice = m_prompter->saveFileIn(state.SaveFolder, currentFileFolder(), QString(),
                                               saveFilters(state.language.Texts), state.SaveFilterIndex);
    if (!choice)
        return false;
    // The dialog's choice counts at once, whether or not anything is written.
    m_document.setSeparator(saveSeparator(choice->filterIndex));
    state.SaveFilterIndex = choice->filterIndex;

    const SaveTarget target = chosenTarget(*choice);
    const bool write = !target.askOverwrite
        || m_prompter->question(text(u"saveas"), language::fillIn(text(u"overwrite"), target.path));
    if (write) {
        if (!writeFile(target.path, m_document.format()))
            return false;
        m_document.setCurrentFile(target.path);
        m_document.markSaved();
    }
    setPanel(SeparatorPanel, separatorName(m_document.Separator()));
    setPanel(FilePanel, m_document.CurrentFile());
    return write;
}

void TForm1::dropfile(const QStringList &files)
{
    if (files.size() >= 2) {
        m_prompter->warning(text(u"alert_txt"), text(u"onlyone"));
        return;
    }
    if (files.isEmpty())
        return;
    // Only the last three characters count; no dot is needed before them.
    const QString &path = files.constFirst();
    if (path.right(CsvEnding.size()).toLower() != CsvEnding) {
        m_prompter->warning(text(u"alert_txt"), text(u"notcsv"));
        return;
    }
    if (!maySaveChanges())
        return;
    loadFile(path, SeparatorRule::Sniff);
}

void TForm1::SaveVisible1Click()
{
    StringGrid1->finishEdit();
    const auto choice = m_prompter->saveFileIn(state.SaveFolder, currentFileFolder(), QString(),
                                               saveFilters(state.language.Texts), state.SaveFilterIndex);
    if (!choice)
        return;
    const SaveTarget target = chosenTarget(*choice);
    if (target.askOverwrite
        && !m_prompter->question(text(u"savevisible"), language::fillIn(text(u"overwrite"), target.path)))
        return;
    // The document, its file and its saved state stay as they are: this
    // writes a copy of what the user sees.
    const CsvFormat format{saveSeparator(choice->filterIndex), m_document.encoding(), m_document.lineEnd()};
    const StringGrid &grid = m_document.grid();
    const RowFilter &filter = m_document.rowFilter();
    Result<void> result;
    bool unrepresentable = false;
    StringGrid visible;
    bool copied = false;
    auto write = [&](bool substitute) {
        runWithProgress(this, text(u"savevisible"), target.path, [&] {
            if (!copied) {
                copied = true;
                std::vector<int> rows(static_cast<std::size_t>(filter.viewRowCount(grid.RowCount())));
                for (std::size_t i = 0; i < rows.size(); ++i)
                    rows[i] = filter.documentRow(static_cast<int>(i));
                copyRows(grid, rows, visible);
            }
            result = saveCsvFile(visible, target.path, format, substitute, &unrepresentable);
        });
    };
    write(false);
    if (unrepresentable) {
        if (!m_prompter->question(Title.toString(), language::fillIn(text(u"unrepresentable"),
                                                                     textencoding::displayName(format.encoding))))
            return;
        write(true);
    }
    if (!result)
        showError(result.error());
}
