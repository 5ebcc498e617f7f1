#pragma once

#include <QDialog>

class LanguageTexts;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Find and Replace: a dialog that stays open beside the grid. It only holds
// what the user asks for; the window does the searching when a button is
// pressed and reports back through showMessage().
class FindReplaceDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FindReplaceDialog)

public:
    // Where the search goes, as the "Search in" list offers it.
    enum Scope { WholeTable = 0, CurrentColumn = 1, Selection = 2 };

    explicit FindReplaceDialog(QWidget *parent = nullptr);

    void applyTexts(const LanguageTexts &texts);

    QString findText() const;
    QString replaceText() const;
    bool matchCase() const;
    bool wholeCell() const;
    bool regex() const;
    Scope scope() const;

    // A line under the fields: how many cells changed, a pattern's error,
    // nothing found. Plain text.
    void showMessage(const QString &text);
    QString message() const;

    QLineEdit *findEdit() const { return m_find; }
    QLineEdit *replaceEdit() const { return m_replace; }
    QCheckBox *matchCaseBox() const { return m_matchCase; }
    QRadioButton *wholeCellButton() const { return m_whole; }
    QRadioButton *partCellButton() const { return m_part; }
    QCheckBox *regexBox() const { return m_regex; }
    QComboBox *scopeBox() const { return m_scope; }
    QPushButton *findNextButton() const { return m_findNext; }
    QPushButton *replaceButton() const { return m_replaceOne; }
    QPushButton *replaceAllButton() const { return m_replaceAll; }
    QPushButton *closeButton() const { return m_close; }

signals:
    void findNextRequested();
    void replaceRequested();
    void replaceAllRequested();

private:
    QLineEdit *m_find = nullptr;
    QLineEdit *m_replace = nullptr;
    QLabel *m_findLabel = nullptr;
    QLabel *m_replaceLabel = nullptr;
    QLabel *m_scopeLabel = nullptr;
    QCheckBox *m_matchCase = nullptr;
    QRadioButton *m_whole = nullptr;
    QRadioButton *m_part = nullptr;
    QCheckBox *m_regex = nullptr;
    QComboBox *m_scope = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_findNext = nullptr;
    QPushButton *m_replaceOne = nullptr;
    QPushButton *m_replaceAll = nullptr;
    QPushButton *m_close = nullptr;
};
