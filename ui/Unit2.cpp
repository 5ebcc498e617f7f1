#include "ui/Unit2.h"

#include "base/programfolder.h"
#include "base/textlines.h"
#include "language/languagetexts.h"
#include "online/searchengines.h"
#include "ui/mnemonics.h"
#include "ui/prompter.h"
#include "ui/windowplacement.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr QSize ClientSize(304, 227);
constexpr QRect LabelBounds(8, 8, 102, 13);
constexpr QRect MemoBounds(0, 32, 304, 153);
constexpr QRect SaveBounds(48, 192, 89, 25);
constexpr QRect CancelBounds(160, 192, 97, 25);

// The user's list when there is one, else the one shipped with the program;
// saving always writes the user's.
QString engineFileToRead()
{
    return readablePath(programFolders(), QLatin1StringView(searchengines::FileName));
}

QString engineFileToWrite()
{
    return writableProgramFolder() + QLatin1StringView(searchengines::FileName);
}

} // namespace

TForm2::TForm2(QWidget *parent, std::function<Prompter &()> prompter)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_prompter(std::move(prompter))
{
    setObjectName(QStringLiteral("Form2"));
    if (parent)
        setFont(parent->font());
    setFixedSize(ClientSize);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setTextFormat(Qt::PlainText);
    QFont bold = font();
    bold.setBold(true);
    Label1->setFont(bold);
    // The label keeps its place but not its designed width: a longer
    // translation is shown whole.
    Label1->setGeometry(LabelBounds);
    Label1->setMinimumWidth(LabelBounds.width());

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(MemoBounds);
    // One entry a line: a long address scrolls instead of looking like two.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Label1->setBuddy(Memo1);

    Button1 = new QPushButton(this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(SaveBounds);
    // Enter belongs to the memo, where it starts a new line.
    Button1->setAutoDefault(false);
    Button2 = new QPushButton(this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(CancelBounds);
    Button2->setAutoDefault(false);

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);

    applyTexts(LanguageTexts());
    FormCreate();
}

void TForm2::applyTexts(const LanguageTexts &texts)
{
    setWindowTitle(texts.searchEngineDialogCaption());
    Label1->setText(texts.text(u"format"));
    Label1->adjustSize();
    Label1->resize(std::max(Label1->width(), LabelBounds.width()), LabelBounds.height());
    Button1->setText(texts.text(u"save"));
    Button2->setText(texts.text(u"cancel"));
    assignDialogMnemonics(this);
}

void TForm2::centreOnParent()
{
    ::centreOnOwner(*this);
}

void TForm2::FormCreate()
{
    const Result<std::optional<QStringList>> loaded = searchengines::loadEngineFile(engineFileToRead());
    const QStringList lines =
        loaded && loaded->has_value() ? **loaded : searchengines::defaultLines();
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm2::Button1Click()
{
    const Result<void> saved =
        searchengines::saveEngineFile(engineFileToWrite(), splitTextLines(Memo1->toPlainText()));
    if (!saved) {
        // The dialog stays open with its text, so nothing typed is lost.
        m_prompter().error(QStringLiteral("Varnelo"), saved.error());
        return;
    }
    accept();
}

void TForm2::Button2Click()
{
    reject();
}
