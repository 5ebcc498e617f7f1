#pragma once

#include "ui/prompter.h"

#include <QDialog>

#include <deque>
#include <functional>
#include <vector>

// Records every question the window asks and answers from scripts. An
// unscripted file or input question is answered with Cancel, an unscripted
// yes/no question with No, an unscripted save-changes question with Cancel.
class FakePrompter final : public Prompter
{
public:
    enum class Kind {
        OpenFile, SaveFile, Question, SaveChanges, Information, Warning, Error, Input, Color, PrintSetup, Dialog,
        InformationQuestion,
    };

    struct Asked {
        Kind kind;
        QString caption;
        QString text;
        QStringList filters;
        int filterIndex = 0;
        QString folder; // where a file dialog opened
    };

    std::vector<Asked> asked;
    std::deque<FileChoice> files;
    std::deque<bool> answers;
    std::deque<QString> inputs;
    std::deque<SaveChoice> saveChoices;
    // The buttons of the last save-changes question.
    SaveButtons saveButtons;
    // Answers of the colour dialog; unscripted is Cancel. The colour it opened
    // on is recorded as the question's text ("#000000").
    std::deque<QColor> colors;
    // Sets up the printer and answers the print dialog; unscripted is Cancel.
    std::function<bool(QPrinter &)> printAnswer;
    // Acts in a dialog of the program's own (types, clicks a button); the
    // dialog's result is the answer. Unscripted, it is left as it opened.
    std::function<void(QDialog &)> dialogAction;

    std::optional<FileChoice> openFileName(const QString &title, const QStringList &filters,
                                           int filterIndex) override
    {
        asked.push_back({Kind::OpenFile, title, {}, filters, filterIndex, startFolder()});
        return nextFile();
    }
    std::optional<FileChoice> saveFileName(const QString &title, const QStringList &filters,
                                           int filterIndex) override
    {
        asked.push_back({Kind::SaveFile, title, {}, filters, filterIndex, startFolder()});
        return nextFile();
    }
    bool question(const QString &caption, const QString &text) override
    {
        asked.push_back({Kind::Question, caption, text, {}, 0, {}});
        if (answers.empty())
            return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    SaveChoice saveChanges(const QString &caption, const QString &text, const SaveButtons &buttons) override
    {
        asked.push_back({Kind::SaveChanges, caption, text, {}, 0, {}});
        saveButtons = buttons;
        if (saveChoices.empty())
            return SaveChoice::Cancel;
        const SaveChoice choice = saveChoices.front();
        saveChoices.pop_front();
        return choice;
    }
    bool informationQuestion(const QString &caption, const QString &text) override
    {
        const bool yes = question(caption, text);
        asked.back().kind = Kind::InformationQuestion;
        return yes;
    }
    void information(const QString &caption, const QString &text) override
    {
        asked.push_back({Kind::Information, caption, text, {}, 0, {}});
    }
    void warning(const QString &caption, const QString &text) override
    {
        asked.push_back({Kind::Warning, caption, text, {}, 0, {}});
    }
    void error(const QString &caption, const QString &text) override
    {
        asked.push_back({Kind::Error, caption, text, {}, 0, {}});
    }
    std::optional<QString> inputText(const QString &caption, const QString &prompt,
                                     const QString &initial) override
    {
        asked.push_back({Kind::Input, caption, prompt + QLatin1Char('|') + initial, {}, 0, {}});
        if (inputs.empty())
            return std::nullopt;
        QString text = inputs.front();
        inputs.pop_front();
        return text;
    }
    std::optional<QColor> color(const QColor &initial) override
    {
        asked.push_back({Kind::Color, {}, initial.name(), {}, 0, {}});
        if (colors.empty())
            return std::nullopt;
        const QColor chosen = colors.front();
        colors.pop_front();
        return chosen;
    }
    bool printSetup(QPrinter &printer) override
    {
        asked.push_back({Kind::PrintSetup, {}, {}, {}, 0, {}});
        return printAnswer && printAnswer(printer);
    }
    int runDialog(QDialog &dialog) override
    {
        asked.push_back({Kind::Dialog, dialog.windowTitle(), {}, {}, 0, {}});
        dialog.setResult(QDialog::Rejected);
        if (dialogAction)
            dialogAction(dialog);
        return dialog.result();
    }

private:
    std::optional<FileChoice> nextFile()
    {
        if (files.empty())
            return std::nullopt;
        FileChoice choice = files.front();
        files.pop_front();
        return choice;
    }
};
