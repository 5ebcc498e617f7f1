/*
 * Builds the dialog's widgets once, gives them their captions separately and hands out what the
 * user entered. Button clicks leave as signals, and the receiver reads the fields through the
 * getters and answers with showMessage. Editing either text field clears that answer. The scope
 * list depends on its item order matching the Scope values.
 */
#include "ui/findreplacedialog.h"

#include "language/languagetexts.h"
#include "ui/mnemonics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Creates the widgets, lays them out, connects them and sets the captions last, as applyTexts uses
// every one of them.
FindReplaceDialog::FindReplaceDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindReplaceDialog"));
    setModal(false);
    m_find = new QLineEdit(this);
    m_replace = new QLineEdit(this);
    m_findLabel = new QLabel(this);
    m_replaceLabel = new QLabel(this);
    m_scopeLabel = new QLabel(this);
    // By default a QLabel guesses whether its text is rich text; a caption with angle brackets
    // could then lose them.
    for (QLabel *label : {m_findLabel, m_replaceLabel, m_scopeLabel})
        label->setTextFormat(Qt::PlainText);
    m_findLabel->setBuddy(m_find);
    m_replaceLabel->setBuddy(m_replace);
    m_matchCase = new QCheckBox(this);
    m_whole = new QRadioButton(this);
    m_part = new QRadioButton(this);
    // Radio buttons with the same parent exclude each other, so checking one clears the other. A
    // new dialog starts with whole-cell matching.
    m_whole->setChecked(true);
    m_regex = new QCheckBox(this);
    m_scope = new QComboBox(this);
    // Three empty items, one for each Scope value; applyTexts only renames items and cannot add
    // them.
    m_scope->addItems({QString(), QString(), QString()});
    m_scopeLabel->setBuddy(m_scope);
    m_message = new QLabel(this);
    // A pattern's error is shown here and may contain characters that look like markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_findNext = new QPushButton(this);
    // Enter in a text field presses this button.
    m_findNext->setDefault(true);
    m_replaceOne = new QPushButton(this);
    m_replaceAll = new QPushButton(this);
    m_close = new QPushButton(this);

    auto *fields = new QGridLayout;
    fields->addWidget(m_findLabel, 0, 0);
    fields->addWidget(m_find, 0, 1);
    fields->addWidget(m_replaceLabel, 1, 0);
    fields->addWidget(m_replace, 1, 1);
    fields->addWidget(m_scopeLabel, 2, 0);
    fields->addWidget(m_scope, 2, 1);
    auto *options = new QVBoxLayout;
    options->addWidget(m_matchCase);
    options->addWidget(m_whole);
    options->addWidget(m_part);
    options->addWidget(m_regex);
    auto *left = new QVBoxLayout;
    left->addLayout(fields);
    left->addLayout(options);
    left->addWidget(m_message);
    left->addStretch();
    auto *buttons = new QVBoxLayout;
    for (QPushButton *button : {m_findNext, m_replaceOne, m_replaceAll, m_close})
        buttons->addWidget(button);
    buttons->addStretch();
    auto *all = new QHBoxLayout(this);
    all->addLayout(left, 1);
    all->addLayout(buttons);

    // These connect signal to signal: the dialog does no searching itself. Closing only hides it,
    // so the entries stay.
    connect(m_findNext, &QPushButton::clicked, this, &FindReplaceDialog::findNextRequested);
    connect(m_replaceOne, &QPushButton::clicked, this, &FindReplaceDialog::replaceRequested);
    connect(m_replaceAll, &QPushButton::clicked, this, &FindReplaceDialog::replaceAllRequested);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    // A changed question makes an old answer wrong.
    for (QLineEdit *edit : {m_find, m_replace})
        connect(edit, &QLineEdit::textChanged, this, [this] { showMessage(QString()); });

    // Gives the captions a first value from a default LanguageTexts; the owner calls applyTexts
    // again with the language in use.
    applyTexts(LanguageTexts());
}

// May be called again at any time: only captions change, while the typed texts, the checks and the
// chosen scope stay.
void FindReplaceDialog::applyTexts(const LanguageTexts &texts)
{
    setWindowTitle(texts.text(u"replacetitle"));
    m_findLabel->setText(texts.text(u"findwhat"));
    m_replaceLabel->setText(texts.text(u"replacewith"));
    m_scopeLabel->setText(texts.text(u"searchin"));
    m_matchCase->setText(texts.text(u"matchcase"));
    m_whole->setText(texts.text(u"wholecell"));
    m_part->setText(texts.text(u"partcell"));
    m_regex->setText(texts.text(u"regex"));
    m_scope->setItemText(WholeTable, texts.text(u"wholetable"));
    m_scope->setItemText(CurrentColumn, texts.text(u"currentcolumn"));
    m_scope->setItemText(Selection, texts.text(u"selection"));
    m_findNext->setText(texts.text(u"findnext"));
    m_replaceOne->setText(texts.text(u"replacebutton"));
    m_replaceAll->setText(texts.text(u"replaceall"));
    m_close->setText(texts.text(u"closebutton"));
    // Comes last because it works on the captions, and setText would overwrite what it put into
    // them.
    assignDialogMnemonics(this);
}

QString FindReplaceDialog::findText() const
{
    return m_find->text();
}

QString FindReplaceDialog::replaceText() const
{
    return m_replace->text();
}

bool FindReplaceDialog::matchCase() const
{
    return m_matchCase->isChecked();
}

// One button is enough to ask, as m_part is checked exactly when m_whole is not.
bool FindReplaceDialog::wholeCell() const
{
    return m_whole->isChecked();
}

bool FindReplaceDialog::regex() const
{
    return m_regex->isChecked();
}

FindReplaceDialog::Scope FindReplaceDialog::scope() const
{
    // The index is the Scope value, so 2 is Selection. A combo box without a current item gives
    // -1, which becomes 0, WholeTable.
    return static_cast<Scope>(std::max(m_scope->currentIndex(), 0));
}

// An empty text clears the line.
void FindReplaceDialog::showMessage(const QString &text)
{
    m_message->setText(text);
}

QString FindReplaceDialog::message() const
{
    return m_message->text();
}
