#include "ui/Unit1.h"

#include "base/filenames.h"
#include "language/languagetexts.h"
#include "ui/backgroundwork.h"
#include "ui/celldelegate.h"
#include "ui/changedbar.h"
#include "ui/dialogprompter.h"
#include "ui/findreplacedialog.h"
#include "ui/gridview.h"
#include "ui/interruptedsave.h"
#include "ui/mnemonics.h"
#include "ui/selectionfigures.h"
#include "ui/plaintext.h"
#include "ui/recoveryjournal.h"
#include "ui/undocommands.h"
#include "ui/windowtitle.h"
#include "ui/updateclient.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

// The icons live in the UI library; a static library keeps them only when
// they are referenced. (Outside any namespace, as Q_INIT_RESOURCE declares.)
static void initResources()
{
    Q_INIT_RESOURCE(varnelo);
}

namespace {

// The window as designed; settings may move and size it at start.
constexpr QPoint DesignedPosition(372, 228);
constexpr QSize DesignedSize(650, 485);
constexpr QSize MinimumSize(650, 350);
constexpr int PositionPanelWidth = 80;
constexpr int SeparatorPanelWidth = 25;

QStringList localFiles(const QMimeData *mime)
{
    QStringList files;
    if (!mime)
        return files;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            files.append(filenames::fromLocalUrl(url));
    }
    return files;
}

} // namespace

TForm1::TForm1(TableDocument &document, QWidget *parent)
    : QMainWindow(parent), m_document(&document),
      m_actions(this, [this](QStringView key) { return text(key); }),
      m_prompter(std::make_unique<DialogPrompter>(this))
{
    m_actions.setDocument(m_document);
    initResources();
    setWindowTitle(Title.toString());
    setWindowIcon(QIcon(QStringLiteral(":/icons/varnelo.svg")));
    buildWindow();
    move(DesignedPosition);
    resize(DesignedSize);
    setMinimumSize(MinimumSize);
    QUndoStack &history = m_document->undoStack();
    connect(&history, &QUndoStack::indexChanged, this, &TForm1::updateUndoCommands);
    // A step may change the line end (or take its change back).
    connect(&history, &QUndoStack::indexChanged, this, &TForm1::showFileFormat);
    // The note tells of the last search or Replace All; any change makes it stale.
    connect(&history, &QUndoStack::indexChanged, this, [this] { showNote(QString()); });
    connect(&history, &QUndoStack::cleanChanged, this, &TForm1::updateTitle);
    connect(m_document, &TableDocument::currentFileChanged, this, &TForm1::updateTitle);
    m_document->setWorkRunner([this](DocumentWork work, const QString &path, const std::function<void()> &task,
                                     const std::function<int()> &percent, std::atomic<bool> *cancel) {
        runDocumentWork(work, path, task, percent, cancel);
    });
    connect(m_document, &TableDocument::loadStarted, this, &TForm1::showLoadStarted);
    connect(m_document, &TableDocument::loadProgressed, this, &TForm1::showLoadProgress);
    connect(m_document, &TableDocument::tableReplacing, StringGrid1, &GridView::finishEdit);
    connect(m_document, &TableDocument::fileLoaded, this, &TForm1::showLoadedFile);
    connect(m_document, &TableDocument::loadEnded, this, &TForm1::showLoadEnded);
    connect(m_document, &TableDocument::loadFailed, this, &TForm1::showFailure);
    connect(m_document, &TableDocument::editRefused, this, &TForm1::showEditRefused);
    m_journal = std::make_unique<RecoveryJournal>(*m_document);
    connect(m_journal.get(), &RecoveryJournal::failed, this, &TForm1::showError);
    updateUndoCommands();
    FormCreate();
    prepareOnlineAtStart();
}

TForm1::~TForm1()
{
    // An open cell editor commits its text when it goes, so the view goes
    // while the document it writes to is still there.
    delete StringGrid1;
    StringGrid1 = nullptr;
    m_document->disconnect(this);
}

void TForm1::buildWindow()
{
    // The grid exists before anything that talks to it.
    auto *central = new QWidget(this);
    StringGrid1 = new GridView(*m_document, state.colors, central);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    m_changedBar = new ChangedBar(central);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_changedBar);
    column->addWidget(StringGrid1, 1);
    setCentralWidget(central);
    connect(m_changedBar, &ChangedBar::reloadClicked, this, &TForm1::ReloadChangedClick);
    connect(m_document, &TableDocument::fileChangedOnDisk, this, &TForm1::showChangedOnDisk);
    connect(m_document, &TableDocument::sourceChanged, m_changedBar, &QWidget::hide);
    StringGrid1->installEventFilter(this);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    // The toolbar shows and hides through View > Toolbar alone, so the
    // window offers no context menu of its own for it.
    setContextMenuPolicy(Qt::PreventContextMenu);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    m_commands = buildCommands(*this, menuBar(), ToolBar1, PopupMenu1);
    // The range commands explain themselves; the others set no tool tip.
    menu(u"Edit1")->setToolTipsVisible(true);
    buildReopenMenu();
    keepMenuMnemonics(menuBar());
    openMenuBarOnF10(this);

    // The moves answer in the grid alone, so that the cell editor keeps
    // Ctrl+Shift+arrow for selecting words.
    for (QStringView name : {u"MoveColsLeft1", u"MoveColsRight1", u"MoveRowsUp1", u"MoveRowsDown1"}) {
        QAction *move = action(name);
        move->setShortcutContext(Qt::WidgetShortcut);
        StringGrid1->addAction(move);
    }
    QList<QKeySequence> shortcuts;
    for (const QAction *action : std::as_const(m_commands.actions)) {
        if (!action->shortcut().isEmpty() && action->shortcutContext() == Qt::WindowShortcut)
            shortcuts.append(action->shortcut());
    }
    StringGrid1->cellDelegate()->setPriorityShortcuts(shortcuts);

    buildStatusBar();

    const StringGrid &grid = m_document->grid();
    connect(&grid, &StringGrid::clicked, this, &TForm1::StringGrid1Click);
    connect(StringGrid1, &GridView::clicked, this, &TForm1::StringGrid1Click);
    // The current cell moves only with this signal, so the position panel
    // stays current without waiting for a paint.
    connect(&grid, &StringGrid::currentCellChanged, this, &TForm1::StringGrid1DrawCell);
    StringGrid1DrawCell(grid.Col(), grid.Row());
    connect(StringGrid1, &GridView::mouseMoved, this, &TForm1::StringGrid1MouseMove);
    connect(m_document, &TableDocument::rowFilterChanged, this, &TForm1::updateFilterPanel);
    updateFilterPanel();
    buildColumnTools();
    buildHabits();
}

void TForm1::buildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1);
    for (QLabel *&panel : m_panels)
    {
        panel = new QLabel(StatusBar1);
        panel->setTextFormat(Qt::PlainText);
    }
    // Grows past its width rather than cut off the row number of a long table.
    m_panels[PositionPanel]->setMinimumWidth(PositionPanelWidth);
    m_panels[SeparatorPanel]->setFixedWidth(SeparatorPanelWidth);
    m_panels[SeparatorPanel]->setAlignment(Qt::AlignCenter);
    StatusBar1->addWidget(m_panels[PositionPanel]);
    StatusBar1->addWidget(m_panels[SeparatorPanel]);
    StatusBar1->addWidget(m_panels[FilePanel], 1);

    m_encodingPanel = new QLabel(StatusBar1);
    m_encodingPanel->setTextFormat(Qt::PlainText);
    m_lineEndButton = new QToolButton(StatusBar1);
    m_lineEndButton->setObjectName(QStringLiteral("LineEndButton"));
    m_lineEndButton->setAutoRaise(true);
    m_lineEndButton->setPopupMode(QToolButton::InstantPopup);
    auto *ends = new QMenu(m_lineEndButton);
    for (LineEnd end : {LineEnd::CrLf, LineEnd::Lf, LineEnd::Cr}) {
        QAction *choice = ends->addAction(lineEndName(end));
        connect(choice, &QAction::triggered, this, [this, end] {
            if (end != m_document->lineEnd()) {
                m_document->noteNextStep({"lineend", QByteArray::number(static_cast<int>(end))});
                m_document->push(std::make_unique<LineEndStep>(*m_document, end, u"steplineend"));
            }
        });
    }
    m_lineEndButton->setMenu(ends);
    m_notePanel = new QLabel(StatusBar1);
    m_notePanel->setObjectName(QStringLiteral("NotePanel"));
    m_filterPanel = new QLabel(StatusBar1);
    m_filterPanel->setObjectName(QStringLiteral("FilterPanel"));
    m_hiddenPanel = new QLabel(StatusBar1);
    m_hiddenPanel->setObjectName(QStringLiteral("HiddenPanel"));
    m_hiddenPanel->hide();
    for (QLabel *panel : {m_notePanel, m_filterPanel, m_hiddenPanel}) {
        panel->setTextFormat(Qt::PlainText);
        StatusBar1->addPermanentWidget(panel);
    }
    m_storePanel = new QLabel(StatusBar1);
    m_storePanel->setObjectName(QStringLiteral("StorePanel"));
    m_storePanel->setTextFormat(Qt::PlainText);
    StatusBar1->addPermanentWidget(m_storePanel);
    StatusBar1->addPermanentWidget(m_encodingPanel);
    StatusBar1->addPermanentWidget(m_lineEndButton);
    showFileFormat();
}

QString TForm1::encodingText() const
{
    return m_encodingPanel->text();
}

QString TForm1::storeText() const
{
    return m_storePanel->text();
}

void TForm1::setPrompter(std::unique_ptr<Prompter> prompter)
{
    m_prompter = std::move(prompter);
}

QAction *TForm1::findAction(QStringView name) const
{
    return m_commands.actions.value(name.toString());
}

QAction *TForm1::action(QStringView name) const
{
    QAction *command = findAction(name);
    // A mistyped name is a fault of the caller, never a command to skip.
    if (!command)
        qFatal("No command named %s", qPrintable(name.toString()));
    return command;
}

QMenu *TForm1::menu(QStringView name) const
{
    return m_commands.menus.value(name.toString());
}

QToolButton *TForm1::toolButton(QStringView name) const
{
    return m_commands.buttons.value(name.toString());
}

QString TForm1::panelText(StatusPanel panel) const
{
    return m_panels[panel]->text();
}

void TForm1::setPanel(StatusPanel panel, const QString &text)
{
    m_panels[panel]->setText(text);
}

QString TForm1::text(QStringView key) const
{
    return state.language.Texts.text(key);
}

bool TForm1::isChecked(QStringView name) const
{
    return action(name)->isChecked();
}

void TForm1::setChecked(QStringView name, bool checked)
{
    action(name)->setChecked(checked);
}

void TForm1::applyTexts(const LanguageTexts &texts)
{
    texts.forEachTarget([this](const language::TextTarget &target, const QString &value) {
        switch (target.kind) {
        case language::TargetKind::Caption:
            if (QAction *item = findAction(target.name))
                item->setText(value);
            else if (QMenu *submenu = menu(target.name))
                submenu->setTitle(value);
            break;
        case language::TargetKind::Hint:
            if (QToolButton *button = toolButton(target.name))
                button->setToolTip(plainToolTip(value));
            else if (QAction *item = findAction(target.name))
                item->setToolTip(value); // shown by the menu; a status tip would hide the panels
            break;
        case language::TargetKind::Message:
            break; // read from the texts where each message is shown
        }
    });
    state.language.Texts = texts;
    m_lineEndButton->setToolTip(text(u"lineend"));
    if (m_findDialog)
        m_findDialog->applyTexts(texts);
    updateFilterPanel();
    updateUndoCommands();
    selectionFigures().refresh();
    assignMenuMnemonics(menuBar());
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // Typing during a background load waits for the whole table, as the
    // commands do, instead of being dropped by the preview.
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress && loadUnderWay()) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        if (!key->text().isEmpty() || key->key() == Qt::Key_F2)
            finishLoad();
    }
    // The type first: other events reach here while the frozen view is being
    // destroyed, when its viewport() may no longer be called.
    if (event->type() == QEvent::Wheel && m_frozenView && watched == m_frozenView->viewport()) {
        QCoreApplication::sendEvent(StringGrid1->viewport(), event);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::updateTitle()
{
    // While a file is read its name stands in the title already.
    if (loadUnderWay()) {
        setWindowTitle(documentTitle(m_document->loadingFile(), false));
        return;
    }
    setWindowTitle(documentTitle(m_document->CurrentFile(), m_document->isModified()));
}

void TForm1::updateUndoCommands()
{
    const QUndoStack &history = m_document->undoStack();
    const auto update = [this](QStringView name, bool can, QStringView key, QStringView stepKey,
                               const QString &step) {
        QAction *command = action(name);
        command->setEnabled(can);
        command->setText(can ? text(stepKey).replace(QLatin1String("%s"), text(step)) : text(key));
    };
    update(u"Undo1", history.canUndo(), u"undo", u"undostep", history.undoText());
    update(u"Redo1", history.canRedo(), u"redo", u"redostep", history.redoText());
}

// Window events.

void TForm1::FormCreate()
{
    if (readSettingsAtStart())
        setAcceptDrops(true);
}

void TForm1::FormShow()
{
    applyLanguageAtShow();
    offerInterruptedWrites(*m_prompter, Title.toString(), text(u"interrupted"), {},
                           [this](const QString &message) { showError(message); });
    if (m_arguments.isEmpty()) {
        offerRecovery(QString());
        return;
    }
    // A path with blanks that arrived as several arguments is whole again.
    const QString named = m_arguments.join(QLatin1Char(' '));
    if (filenames::isFile(named))
        loadFile(QFileInfo(named).absoluteFilePath(), SeparatorRule::Sniff);
}

void TForm1::FormActivate()
{
    // Later activations (a modal window of the program closing) change nothing.
    if (m_activated)
        return;
    m_activated = true;
    buildEngineMenu();
    buildLanguageMenuAtFirstActivation();
}

void TForm1::FormResize()
{
    Resized();
}

bool TForm1::FormClose()
{
    if (!writeSettingsAtClose())
        return false;
    emit closing();
    return true;
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        FormShow();
    }
    // The frame's extents come from the window manager after mapping.
    QTimer::singleShot(0, this, &TForm1::fitFrameToStoredBounds);
}

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        FormActivate();
        m_document->checkDisk();
    } else if (event->type() == QEvent::ActivationChange) {
        m_journal->flush();
    }
}

void TForm1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    fitFrameToStoredBounds();
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (m_exiting) {
        event->accept();
        return;
    }
    if (workUnderWay()) {
        // The window closes once the work that reads the table is done.
        event->ignore();
        runWhenIdle(this, [this] { close(); });
        return;
    }
    if (!maySaveChanges() || !FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    // A drop during a command (a save still reading the table) waits for it.
    runWhenIdle(this, [this, files] { dropfile(files); });
}

// View commands.

void TForm1::Exit1Click()
{
    if (!maySaveChanges())
        return;
    // Qt closes the windows on its way out; this close must not count as
    // the user's, which would write the settings.
    m_exiting = true;
    QCoreApplication::quit();
}

void TForm1::oolbar1Click()
{
    setChecked(u"oolbar1", !isChecked(u"oolbar1"));
    ToolBar1->setVisible(isChecked(u"oolbar1"));
}

void TForm1::Statusbar2Click()
{
    setChecked(u"Statusbar2", !isChecked(u"Statusbar2"));
    StatusBar1->setVisible(isChecked(u"Statusbar2"));
}

void TForm1::aotopClick()
{
    setChecked(u"aotop", !isChecked(u"aotop"));
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, isChecked(u"aotop"));
    if (QWindow *window = windowHandle()) {
        // Telling the window system directly keeps the window where it is,
        // shown and without the focus; setWindowFlags would hide it first.
        overrideWindowFlags(flags);
        window->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}
