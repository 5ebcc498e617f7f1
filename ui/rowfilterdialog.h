#pragma once

#include <QDialog>

class LanguageTexts;
class QCheckBox;
class QLabel;
class QLineEdit;

// Asks for a row filter on the current column: the text a cell must
// contain, Match case, Regular expression. OK is refused while the pattern
// is invalid; the dialog then shows why.
class RowFilterDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowFilterDialog)

public:
    explicit RowFilterDialog(const LanguageTexts &texts, QWidget *parent = nullptr);

    QLineEdit *textEdit() const { return m_text; }
    QCheckBox *matchCaseBox() const { return m_matchCase; }
    QCheckBox *regexBox() const { return m_regex; }
    QString message() const;

    void accept() override;

private:
    const LanguageTexts &m_texts;
    QLineEdit *m_text = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QCheckBox *m_regex = nullptr;
    QLabel *m_message = nullptr;
};
