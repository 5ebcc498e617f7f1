// Search engines and online search, the update check, the .csv association,
// the About box and the contact links.
#include "ui/Unit1.h"

#include "base/maker.h"
#include "base/programfolder.h"
#include "base/winversion.h"
#include "online/association.h"
#include "online/searchengines.h"
#include "online/updatecheck.h"
#include "settings/settingsstore.h"
#include "ui/Unit2.h"
#include "ui/aboutbox.h"
#include "ui/gridview.h"
#include "ui/mnemonics.h"
#include "ui/prompter.h"
#include "ui/updateclient.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QUrl>

#include <functional>

namespace {

QString engineFilePath()
{
    return readablePath(programFolders(), QLatin1StringView(searchengines::FileName));
}

// PopupMenu1's items as the engine rules see them: separators, captions, tags.
QList<searchengines::MenuItem> menuItemsOf(const QMenu &menu)
{
    QList<searchengines::MenuItem> items;
    for (const QAction *action : menu.actions()) {
        items.append({action->isSeparator() ? searchengines::ItemKind::Separator
                                            : searchengines::ItemKind::Engine,
                      plainCaption(action), action->data().toInt()});
    }
    return items;
}

QByteArray resourceBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the desktop entry, the text/csv default and the icons for this
// program under the user's folders (only the default when the program's
// install has its own entry). Empty on success, else the reason.
QString associateCsvFiles()
{
    const association::Icons icons{resourceBytes(QStringLiteral(":/icons/varnelo.svg")),
                                   resourceBytes(QStringLiteral(":/icons/csvdocument.svg"))};
    const QString programDir = QCoreApplication::applicationDirPath();
    const association::Entries entries = association::linuxEntries(
        QCoreApplication::applicationFilePath(), icons, resourceBytes(QStringLiteral(":/varnelo.desktop.in")),
        association::hasInstalledEntry(folderFacts(programDir).installFolder));
    const association::UserDirs dirs = association::UserDirs::fromEnvironment(QDir::homePath());
    const Result<void> applied = association::applyAssociation(entries, dirs);
    if (!applied)
        return applied.error();
    // The desktop picks the entry up by itself sooner or later; the database
    // only speeds that up, and whether its tool ran is no concern of the user.
    association::refreshDesktopDatabase(dirs.dataHome + QStringLiteral("/applications"));
    return {};
}

using EngineClick = std::function<void(QAction *)>;

// Appends the items of search.egs to menu (PopupMenu1) and reloads
// EngineLines; a click on an engine calls onClick with its item. No file, or
// one that cannot be read, leaves both as they are; saving the list in its
// dialog is where the user learns what is wrong with the place.
void netsearch(QMenu &menu, EngineState &engines, const EngineClick &onClick)
{
    const Result<std::optional<QStringList>> loaded =
        searchengines::loadEngineFile(engineFilePath());
    if (!loaded || !loaded->has_value())
        return;
    const QStringList &lines = **loaded;
    engines.EngineLines = lines;
    for (const searchengines::MenuItem &item : searchengines::menuItems(lines)) {
        QAction *action = nullptr;
        if (item.kind == searchengines::ItemKind::Separator) {
            action = menu.addSeparator();
        } else {
            action = menu.addAction(searchengines::menuCaption(item.caption));
            action->setCheckable(true);
            QObject::connect(action, &QAction::triggered, &menu, [action, onClick] { onClick(action); });
        }
        action->setData(item.tag);
    }
}

// Checks and clicks the engine at the stored EngineIndex; a position that is
// out of range or a separator selects nothing.
void selectStoredEngine(const QMenu &menu, const EngineState &engines, const EngineClick &onClick)
{
    const std::optional<int> index = searchengines::selectEngine(menuItemsOf(menu), engines.EngineIndex);
    if (index)
        onClick(menu.actions().at(*index));
}

} // namespace

void TForm1::prepareOnlineAtStart()
{
    const auto prompter = [this]() -> Prompter & { return *m_prompter; };
    HTTPGet1 = new QNetworkAccessManager(this);
    HTTPGet1->setObjectName(QStringLiteral("HTTPGet1"));
    HTTPGet2 = new QNetworkAccessManager(this);
    HTTPGet2->setObjectName(QStringLiteral("HTTPGet2"));
    // The end of a check or a download gives the document's title back.
    const auto setCaption = [this](const QString &text) {
        if (text.isEmpty())
            updateTitle();
        else
            setWindowTitle(text);
    };
    m_updateClient = std::make_unique<UpdateClient>(*HTTPGet1, *HTTPGet2, state.update, setCaption,
                                                    state.language.Texts, prompter);
    Form2 = new TForm2(this, prompter);
    Form2->applyTexts(state.language.Texts);
}

void TForm1::buildEngineMenu()
{
    const EngineClick click = [this](QAction *item) { SearchItemsclick(item); };
    netsearch(*PopupMenu1, state.engines, click);
    selectStoredEngine(*PopupMenu1, state.engines, click);
}

void TForm1::SearchItemsclick(QAction *item)
{
    EngineState &engines = state.engines;
    if (const std::optional<QString> url = searchengines::searchUrlForLine(engines.EngineLines, item->data().toInt()))
        engines.SearchUrl = *url;
    const searchengines::CheckMarks marks =
        searchengines::checkMarksFor(menuItemsOf(*PopupMenu1), item->data().toInt());
    const QList<QAction *> items = PopupMenu1->actions();
    for (qsizetype j = 0; j < items.size() && j < marks.checked.size(); ++j)
        items[j]->setChecked(marks.checked[j]);
    if (marks.engineIndex)
        engines.EngineIndex = *marks.engineIndex;
}

void TForm1::Searchonline1Click()
{
    // What is being typed into the cell is what the user means to look up.
    StringGrid1->commitEdit();
    const StringGrid &grid = m_document->grid();
    const QString address =
        searchengines::searchAddress(state.engines.SearchUrl, grid.cellView(grid.Col(), grid.Row()));
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address));
}

void TForm1::SearchEngines1Click()
{
    Form2->centreOnParent();
    m_prompter->runDialog(*Form2);
    PopupMenu1->clear();
    buildEngineMenu();
}

void TForm1::Checkversion1Click()
{
    // The server may be pointed elsewhere in settings.cfg; read at each check
    // so that an edited file counts without a restart.
    // A colour that stops the reading stops it before the server too; the
    // maker's server is asked then.
    AppSettings settings;
    const bool complete = readSettings(settingsFilePath(programFolder()), settings).ok();
    m_updateClient->check(updatecheck::serverAddress(complete ? settings.UpdateServer : QString()));
}

void TForm1::Associatedcsvfiles1Click()
{
    const QString error = associateCsvFiles();
    if (!error.isEmpty()) {
        m_prompter->error(Title.toString(), error);
        return;
    }
    m_prompter->information(text(u"assoc"), text(u"assoc_txt"));
}

void TForm1::About1Click()
{
    AboutBox box(this, plainCaption(action(u"About1")));
    box.centreOnOwner();
    m_prompter->runDialog(box);
}

void TForm1::Homepage1Click()
{
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(maker::WebAddress)));
}

void TForm1::Email1Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(maker::EmailAddress)
                                   + QStringLiteral("?subject=Varnelo v2.0")));
}
