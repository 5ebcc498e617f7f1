#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
class QPrinter;

// Every modal question the main window asks goes through here, so that tests
// can answer without a modal loop. The program's answers come from Qt's
// dialogs (DialogPrompter).
class Prompter
{
public:
    struct FileChoice {
        QString path;
        int filterIndex = 1; // the chosen entry of the filter list, from 1
    };

    virtual ~Prompter() = default;

    // File dialogs. filters are Qt name filters ("Text (*.csv)") in their
    // order; filterIndex preselects one (from 1; 0 or out of range = the first).
    // Nothing when the user cancels. The open dialog accepts a name that does
    // not exist; the save dialog never asks about overwriting (the window does).
    virtual std::optional<FileChoice> openFileName(const QString &title, const QStringList &filters,
                                                   int filterIndex) = 0;
    virtual std::optional<FileChoice> saveFileName(const QString &title, const QStringList &filters,
                                                   int filterIndex) = 0;

    enum class SaveChoice { Save, DontSave, Cancel };
    struct SaveButtons {
        QString save;
        QString dontSave;
        QString cancel;
    };

    // A question with Yes and No; true for Yes.
    virtual bool question(const QString &caption, const QString &text) = 0;
    // The question before unsaved changes are dropped, with the three
    // buttons captioned as given; closing the box is Cancel.
    virtual SaveChoice saveChanges(const QString &caption, const QString &text, const SaveButtons &buttons) = 0;
    // The same with the information icon (a report that offers a next step).
    virtual bool informationQuestion(const QString &caption, const QString &text)
    {
        return question(caption, text);
    }
    virtual void information(const QString &caption, const QString &text) = 0;
    virtual void warning(const QString &caption, const QString &text) = 0;
    // The standard error box of a failed platform operation.
    virtual void error(const QString &caption, const QString &text) = 0;

    // A line of text with OK and Cancel; nothing on Cancel.
    virtual std::optional<QString> inputText(const QString &caption, const QString &prompt,
                                             const QString &initial) = 0;
    // Nothing on Cancel.
    virtual std::optional<QColor> color(const QColor &initial) = 0;
    // The print dialog over printer: the printer, paper, orientation and
    // output file are set there. False on Cancel.
    virtual bool printSetup(QPrinter &printer) = 0;
    // A dialog of the program's own, shown modally until it closes; its
    // result (QDialog::Accepted or QDialog::Rejected).
    virtual int runDialog(QDialog &dialog) = 0;

    // The folder the next file dialog opens in; empty leaves it to the dialog.
    void setStartFolder(const QString &folder) { m_startFolder = folder; }
    const QString &startFolder() const { return m_startFolder; }

    // File dialogs that start where the user was: in folder, or in fallback
    // while folder is empty; a chosen file's folder becomes folder.
    std::optional<FileChoice> openFileIn(QString &folder, const QString &fallback, const QString &title,
                                         const QStringList &filters, int filterIndex);
    std::optional<FileChoice> saveFileIn(QString &folder, const QString &fallback, const QString &title,
                                         const QStringList &filters, int filterIndex);

private:
    QString m_startFolder;
};
