/*
 * Builds the filter form and keeps it open as long as a pattern asked for as a regular expression
 * does not compile. The dialog applies no filter itself: the caller reads the text and the two
 * check boxes through the accessors once it is accepted.
 */
#include "ui/rowfilterdialog.h"

#include "language/languagetexts.h"
#include "ui/mnemonics.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

RowFilterDialog::RowFilterDialog(const LanguageTexts &texts, QWidget *parent) : QDialog(parent), m_texts(texts)
{
    setObjectName(QStringLiteral("RowFilterDialog"));
    setWindowTitle(texts.text(u"filtertitle"));
    auto *prompt = new QLabel(texts.text(u"filtercontains"), this);
    prompt->setTextFormat(Qt::PlainText);
    m_text = new QLineEdit(this);
    prompt->setBuddy(m_text);
    m_matchCase = new QCheckBox(texts.text(u"matchcase"), this);
    m_regex = new QCheckBox(texts.text(u"regex"), this);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_text);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_regex);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    // Comes last, when every label, box and button of the dialog exists.
    assignDialogMnemonics(this);
}

QString RowFilterDialog::message() const
{
    return m_message->text();
}

// Plain text is accepted unchecked, even when it would be an invalid pattern such as "(". Match
// case is not looked at, since it has no bearing on whether a pattern compiles.
void RowFilterDialog::accept()
{
    if (m_regex->isChecked()) {
        const QRegularExpression pattern(m_text->text());
        if (!pattern.isValid()) {
            m_message->setText(language::fillIn(m_texts.text(u"patternerror"), pattern.errorString()));
            // Returning before QDialog::accept is what keeps the dialog open.
            return;
        }
    }
    QDialog::accept();
}
