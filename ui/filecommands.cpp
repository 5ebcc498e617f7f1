// The file commands of the main window: New, Open, Save, Save as, a dropped
// file and the file named on the command line.
#include "ui/Unit1.h"

#include "base/fileio.h"
#include "base/savetarget.h"
#include "table/parsedtable.h"
#include "table/savepreview.h"
#include "language/languagetexts.h"
#include "ui/backgroundwork.h"
#include "ui/failuretext.h"
#include "ui/gridview.h"
#include "ui/interruptedsave.h"
#include "ui/mnemonics.h"
#include "ui/prompter.h"
#include "ui/recoveryjournal.h"
#include "ui/reviewchangesdialog.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <atomic>

namespace {

const QString CsvEnding = QStringLiteral("csv");

// "All files" stays last, after the separator entries and any added before it.
QStringList openFilters(const LanguageTexts &texts)
{
    QStringList filters;
    for (const CsvDialect &d : csvdialect::all()) {
        if (d.openIndex > 0) {
            filters.resize(std::max<qsizetype>(filters.size(), d.openIndex));
            filters[d.openIndex - 1] = texts.text(d.captionKey) + csvdialect::patternText(d);
        }
    }
    return filters << texts.text(u"filterall") + QStringLiteral(" (*)");
}

QStringList saveFilters(const LanguageTexts &texts)
{
    QStringList filters;
    for (const CsvDialect &d : csvdialect::all()) {
        if (d.saveIndex > 0) {
            filters.resize(std::max<qsizetype>(filters.size(), d.saveIndex));
            filters[d.saveIndex - 1] = texts.text(d.captionKey) + csvdialect::patternText(d);
        }
    }
    return filters;
}

SeparatorRule openRule(int filterIndex)
{
    // "All files" sniffs.
    const CsvDialect *d = csvdialect::forOpenIndex(filterIndex);
    return d ? d->rule : SeparatorRule::Sniff;
}

// An entry the table lacks saves with semicolons, as the last of the
// original two did.
const CsvDialect &saveDialect(int filterIndex)
{
    const CsvDialect *d = csvdialect::forSaveIndex(filterIndex);
    return d ? *d : csvdialect::forRule(SeparatorRule::Semicolon);
}

QString separatorName(char separator)
{
    return csvdialect::statusText(separator);
}

// The Save-as entry of a separator (the document's own when the dialog opens).
int saveFilterOf(char separator)
{
    const CsvDialect *d = csvdialect::forSeparator(separator);
    return d && d->saveIndex > 0 ? d->saveIndex : saveDialect(0).saveIndex;
}

// Where a chosen save name writes and with which separator. A typed
// extension that names a kind of file wins over the dialog's entry (an entry
// left from an earlier save must not turn "visible.csv" into
// "visible.csv.tsv"): a dialect's own extension (".tsv", ".tab") writes its
// separator; ".csv" keeps the entry when it is a comma or semicolon one, else
// the document's own CSV separator (a comma when it has none). Other names
// take the entry's separator and, without its extension, are given it.
struct ChosenTarget {
    SaveTarget target;
    char separator;
};

ChosenTarget chosenTarget(const Prompter::FileChoice &choice, char ownSeparator)
{
    const SaveTarget asTyped{choice.path, QFileInfo::exists(choice.path)};
    const CsvDialect &entry = saveDialect(choice.filterIndex);
    if (const CsvDialect *named = csvdialect::forFileName(choice.path))
        return {asTyped, named->separator};
    if (choice.path.endsWith(QLatin1Char('.') + CsvEnding, Qt::CaseInsensitive)) {
        const auto isCsv = [](char separator) { return separator == ',' || separator == ';'; };
        return {asTyped, isCsv(entry.separator) ? entry.separator : isCsv(ownSeparator) ? ownSeparator : ','};
    }
    const QString extension = csvdialect::saveExtension(entry);
    return {choice.path.endsWith(extension, Qt::CaseInsensitive) ? asTyped : saveTarget(choice.path, extension),
            entry.separator};
}

} // namespace

QString TForm1::currentFileFolder() const
{
    const QString &file = m_document->CurrentFile();
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

void TForm1::showError(const QString &message)
{
    m_prompter->error(Title.toString(), message);
}

void TForm1::showFailure(const Failure &failure)
{
    showError(failureText(state.language.Texts, failure));
}

void TForm1::runDocumentWork(DocumentWork work, const QString &path, const std::function<void()> &task,
                             const std::function<int()> &percent, std::atomic<bool> *cancel)
{
    const QString title = work == DocumentWork::Read    ? plainCaption(action(u"Open1"))
                        : work == DocumentWork::Write   ? plainCaption(action(u"Save1"))
                                                        : text(u"savevisible");
    runWithProgress(this, title, path, task, percent, cancel, cancel ? text(u"cancel") : QString());
}

bool TForm1::loadFile(const QString &path, SeparatorRule rule, int openFilterIndex)
{
    StringGrid1->finishEdit();
    offerInterruptedWrites(*m_prompter, Title.toString(), text(u"interrupted"), path,
                           [this](const QString &message) { showError(message); });
    if (offerRecovery(path))
        return true;
    m_pendingOpenFilter = openFilterIndex;
    const Result<void> opened = m_document->open(path, rule);
    if (!opened) {
        m_pendingOpenFilter = 0;
        showFailure(opened.failed());
        return false;
    }
    return true;
}

void TForm1::showLoadedFile()
{
    if (m_pendingOpenFilter > 0)
        state.OpenFilterIndex = m_pendingOpenFilter;
    m_pendingOpenFilter = 0;
    // A file without lines gives the table of New, which has no header row;
    // any other load leaves the Label mark, even when a table of one row
    // drops the header row itself.
    const ParsedTable *table = m_document->grid().loadedTable();
    if (!m_document->grid().fileTable() && (!table || table->rowCount == 0))
        setChecked(u"Label1", false);
    Resized();
    setPanel(FilePanel, m_document->CurrentFile());
    setPanel(SeparatorPanel, separatorName(m_document->Separator()));
    showFileFormat();
}

bool TForm1::written(const std::function<Result<void>(bool substitute)> &write)
{
    StringGrid1->finishEdit();
    Result<void> result = write(false);
    // Never a silent '?': the user decides, and No leaves the file as it was.
    if (result.fault() == Fault::CannotEncode) {
        if (!m_prompter->question(Title.toString(), language::fillIn(text(u"unrepresentable"),
                                                                     textencoding::displayName(m_document->encoding()))))
            return false;
        result = write(true);
    }
    if (!result) {
        showError(result.error());
        return false;
    }
    return true;
}

void TForm1::showFileFormat()
{
    m_encodingPanel->setText(textencoding::displayName(m_document->encoding()));
    m_storePanel->setText(text(m_document->grid().fileTable() ? u"storefile" : u"storememory"));
    m_lineEndButton->setText(lineEndName(m_document->lineEnd()));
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
    return m_document->isModified();
}

void TForm1::reopenWithEncoding(const QByteArray &name)
{
    finishLoad();
    if (m_document->CurrentFile().isEmpty())
        return;
    if (tableIsModified() && !m_prompter->question(Title.toString(), text(u"reopenmodified")))
        return;
    StringGrid1->finishEdit();
    const TextEncoding encoding = name == "UTF-8" ? TextEncoding() : TextEncoding{EncodingKind::Legacy, name};
    const Result<void> reopened = m_document->reopen(encoding);
    if (!reopened)
        showFailure(reopened.failed());
}

bool TForm1::maySaveChanges()
{
    StringGrid1->finishEdit();
    finishLoad();
    if (!m_document->isModified())
        return true;
    const QString &file = m_document->CurrentFile();
    const QString name = file.isEmpty() ? text(u"untitled") : QFileInfo(file).fileName();
    const Prompter::SaveButtons buttons{text(u"save"), text(u"dontsave"), text(u"cancel")};
    switch (m_prompter->saveChanges(Title.toString(), language::fillIn(text(u"savechanges"), name), buttons)) {
    case Prompter::SaveChoice::Save:
        return saveDocument();
    case Prompter::SaveChoice::DontSave:
        m_journal->discard();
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
    m_document->reset();
    showNote(QString());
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
    const QString file = m_document->CurrentFile();
    if (file.isEmpty())
        return saveDocumentAs();
    if (!mayOverwriteChangedFile(file))
        return false;
    if (!written([this](bool substitute) { return m_document->save(substitute); }))
        return false;
    m_prompter->information(plainCaption(action(u"Save1")), language::fillIn(text(u"saved"), file));
    return true;
}

std::optional<TForm1::SaveChoice> TForm1::askSaveTarget(QStringView captionKey)
{
    const auto choice = m_prompter->saveFileIn(state.SaveFolder, currentFileFolder(), QString(),
                                               saveFilters(state.language.Texts),
                                               saveFilterOf(m_document->Separator()));
    if (!choice)
        return std::nullopt;
    state.SaveFilterIndex = choice->filterIndex;
    const ChosenTarget chosen = chosenTarget(*choice, m_document->Separator());
    // Save as takes the separator even when the file is not written.
    if (captionKey == u"saveas")
        m_document->setSeparator(chosen.separator);
    if (chosen.target.askOverwrite
        && !m_prompter->question(text(captionKey), language::fillIn(text(u"overwrite"), chosen.target.path)))
        return std::nullopt;
    return SaveChoice{chosen.target.path, chosen.separator};
}

bool TForm1::saveDocumentAs()
{
    const std::optional<SaveChoice> choice = askSaveTarget(u"saveas");
    const bool write = choice.has_value();
    if (write && !written([&](bool substitute) { return m_document->saveAs(choice->path, substitute); }))
        return false;
    setPanel(SeparatorPanel, separatorName(m_document->Separator()));
    setPanel(FilePanel, m_document->CurrentFile());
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

void TForm1::ReviewChanges1Click()
{
    StringGrid1->finishEdit();
    m_document->finishLoad();
    const CsvFormat format = m_document->format();
    const StringGrid &grid = m_document->grid();
    QStringList notes;
    SavePreview preview;
    if (m_document->savedSinceRead() && !m_document->isModified()) {
        // The writer writes the same table the same way every time.
        preview.hasFile = true;
        preview.fileFormat = preview.saveFormat = format;
        preview.unchanged = preview.saveRows = preview.fileRows = static_cast<std::uint64_t>(grid.RowCount());
    } else {
        if (m_document->changedOnDisk())
            notes << language::fillIn(text(u"changedondisk"), m_document->source().path) << text(u"reviewasread");
        else if (m_document->savedSinceRead())
            notes << text(u"reviewsavedsince");
        std::atomic<bool> cancel{false};
        std::atomic<std::int64_t> done{0};
        const QString caption = text(u"reviewtitle");
        const auto rows = std::max<std::int64_t>(1, grid.RowCount());
        runWithProgress(
            this, caption, caption, [&] { preview = previewSave(grid, format, &cancel, &done); },
            [&] { return static_cast<int>(done.load() * 100 / rows); }, &cancel, text(u"cancel"));
        if (cancel.load())
            return;
    }
    ReviewChangesDialog dialog(state.language.Texts, preview, notes, this);
    m_prompter->runDialog(dialog);
}

void TForm1::SaveVisible1Click()
{
    StringGrid1->finishEdit();
    const std::optional<SaveChoice> choice = askSaveTarget(u"savevisible");
    if (!choice)
        return;
    // The document, its file and its saved state stay as they are: this
    // writes a copy of what the user sees.
    written([&](bool substitute) { return m_document->saveVisible(choice->path, choice->separator, substitute); });
}
