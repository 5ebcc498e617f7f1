#pragma once

#include <QDialog>

#include <functional>

class LanguageTexts;
class Prompter;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The search-engine dialog: search.egs as plain text, one engine a line. One
// instance lives for the whole run and is shown modally; the text is loaded
// once, so what was edited and then cancelled is still there next time.
class TForm2 final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm2)

public:
    // prompter answers for the window whose error box a failed save shows; it
    // is asked each time, so a prompter replaced later is the one used.
    TForm2(QWidget *parent, std::function<Prompter &()> prompter);

    // Caption, label and button texts of the current language.
    void applyTexts(const LanguageTexts &texts);

    // Centres the dialog on its parent window (before each showing).
    void centreOnParent();

    QLabel *Label1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

    void FormCreate();
    void Button1Click();
    void Button2Click();

private:
    std::function<Prompter &()> m_prompter;
};
