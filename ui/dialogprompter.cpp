/*
 * Puts questions to the user through Qt's modal dialogs and turns each outcome into a plain value:
 * a choice, a text, a colour, or nothing when the user backs out. The file dialogs share
 * runFileDialog and the plain message boxes share runMessageBox, which gets its box from
 * makeMessageBox; the save question builds its own box because its button captions come from the
 * caller. The dialogs block in exec, so a call returns only after the answer, while window events
 * go on being handled meanwhile. The only state the class adds is the parent window.
 */
#include "ui/dialogprompter.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// Filter indexes count from 1 both on the way in and on the way out, so a caller can hand back the
// index of an earlier choice. A cancelled dialog gives nullopt.
std::optional<Prompter::FileChoice> runFileDialog(QWidget *parent, QFileDialog::AcceptMode mode,
                                                  const QString &title, const QStringList &filters,
                                                  int filterIndex, const QString &folder)
{
    QFileDialog dialog(parent, title, folder);
    dialog.setAcceptMode(mode);
    // The open dialog takes a name that does not exist (the load then reports
    // it); the save dialog leaves the overwrite question to the window.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (mode == QFileDialog::AcceptSave)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilters(filters);
    // Index 2 selects filters.at(1). An index of 0, or one past the end, selects nothing here and
    // leaves the dialog on its own initial filter.
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters.at(filterIndex - 1));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // indexOf gives -1 when the selected filter is not in the list, for instance when the list is
    // empty; that becomes 1. A filter at position 2 is returned as 3.
    const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
    return Prompter::FileChoice{dialog.selectedFiles().constFirst(), chosen < 0 ? 1 : int(chosen) + 1};
}

int runMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption, const QString &text,
                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // The box has both a parent and this owner. It goes at the end of the call, which also takes
    // it off the parent's child list, so it is deleted once.
    const std::unique_ptr<QMessageBox> box = makeMessageBox(parent, icon, caption, text, buttons, defaultButton);
    return box->exec();
}

} // namespace

std::unique_ptr<QMessageBox> makeMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                            const QString &text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    // NoButton leaves the choice of default button to Qt.
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    return box;
}

// m_parent is a QPointer: if the window is destroyed first it turns null, and later dialogs open
// without a parent.
DialogPrompter::DialogPrompter(QWidget *parent) : m_parent(parent) {}

std::optional<Prompter::FileChoice> DialogPrompter::openFileName(const QString &title,
                                                                 const QStringList &filters,
                                                                 int filterIndex)
{
    return runFileDialog(m_parent, QFileDialog::AcceptOpen, title, filters, filterIndex, startFolder());
}

std::optional<Prompter::FileChoice> DialogPrompter::saveFileName(const QString &title,
                                                                 const QStringList &filters,
                                                                 int filterIndex)
{
    return runFileDialog(m_parent, QFileDialog::AcceptSave, title, filters, filterIndex, startFolder());
}

// Only a press of Yes gives true, so closing the box counts as no. Yes is also the default button,
// so Enter accepts.
bool DialogPrompter::question(const QString &caption, const QString &text)
{
    return runMessageBox(m_parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::Yes)
        == QMessageBox::Yes;
}

// Differs from question only in the icon; the buttons, the default and the meaning of the result
// are the same.
bool DialogPrompter::informationQuestion(const QString &caption, const QString &text)
{
    return runMessageBox(m_parent, QMessageBox::Information, caption, text, QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::Yes)
        == QMessageBox::Yes;
}

Prompter::SaveChoice DialogPrompter::saveChanges(const QString &caption, const QString &text,
                                                 const SaveButtons &buttons)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    m_parent);
    // Qt's default format guesses whether a text is markup, so a name containing tags would
    // otherwise be rendered instead of shown.
    box.setTextFormat(Qt::PlainText);
    // New captions leave the buttons' standard identities alone, so the switch below still works
    // in any language.
    box.button(QMessageBox::Save)->setText(buttons.save);
    box.button(QMessageBox::Discard)->setText(buttons.dontSave);
    box.button(QMessageBox::Cancel)->setText(buttons.cancel);
    box.setDefaultButton(QMessageBox::Save);
    // Escape and the window's close button then act as Cancel, the answer that neither saves nor
    // discards.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::DontSave;
    default:
        return SaveChoice::Cancel;
    }
}

void DialogPrompter::information(const QString &caption, const QString &text)
{
    runMessageBox(m_parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void DialogPrompter::warning(const QString &caption, const QString &text)
{
    runMessageBox(m_parent, QMessageBox::Warning, caption, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void DialogPrompter::error(const QString &caption, const QString &text)
{
    runMessageBox(m_parent, QMessageBox::Critical, caption, text, QMessageBox::Ok, QMessageBox::NoButton);
}

std::optional<QString> DialogPrompter::inputText(const QString &caption, const QString &prompt,
                                                 const QString &initial)
{
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(caption);
    // Set before the loop below, which can only change labels that already exist.
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    // The prompt is a language text: shown literally like every other.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    // An accepted but empty field returns an empty string; only a cancelled dialog returns
    // nullopt, so callers can tell the two apart.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

std::optional<QColor> DialogPrompter::color(const QColor &initial)
{
    // getColor reports a cancelled dialog as an invalid colour, which is turned into nullopt here.
    const QColor chosen = QColorDialog::getColor(initial, m_parent);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

bool DialogPrompter::printSetup(QPrinter &printer)
{
    // Without an installed printer the dialog offers only a PDF file; give it
    // a name the user can keep, so the pages can always be had.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        // An output name the caller has already set is kept.
        if (printer.outputFileName().isEmpty()) {
            // Only the last suffix is dropped: a document named "sales.2020.csv" becomes
            // "sales.2020.pdf" in the home folder. An empty document name takes the fixed name
            // below.
            const QString base = QFileInfo(printer.docName()).completeBaseName();
            printer.setOutputFileName(QDir::home().filePath(
                (base.isEmpty() ? QStringLiteral("Varnelo") : base) + QStringLiteral(".pdf")));
        }
    }
    // The dialog works on the caller's printer object, so the accepted settings are in it when
    // this returns true.
    QPrintDialog dialog(&printer, m_parent);
    // Every page is printed; copies, paper and orientation are the dialog's.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize
                      | QAbstractPrintDialog::PrintCollateCopies);
    return dialog.exec() == QDialog::Accepted;
}

// The dialog comes with its own parent and m_parent is not applied to it; its result code is
// passed on unchanged.
int DialogPrompter::runDialog(QDialog &dialog)
{
    return dialog.exec();
}
