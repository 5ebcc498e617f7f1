#pragma once

#include "table/cellcollator.h"
#include "table/cellsearch.h"
#include "table/sortgrid.h"
#include "table/csvfile.h"
#include "table/columnview.h"
#include "ui/commandtable.h"
#include "ui/documentactions.h"
#include "ui/formglobals.h"
#include "ui/tabledocument.h"

#include <QMainWindow>
#include <QRect>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class CellMatcher;
class FindAllPanel;
class ChangedBar;
class FindReplaceDialog;
class QDockWidget;
class QTableView;
class GridView;
class QAction;
class RecoveryJournal;
class Prompter;
class QLabel;
class QMenu;
class QNetworkAccessManager;
class QProgressBar;
class QTimer;
class QToolBar;
class QToolButton;
class QStatusBar;
class RecentFiles;
class SelectionFigures;
class TForm2;
class UpdateClient;

// The main window: it shows one document (a TableDocument it points to, which
// owns its file's load and saves and is kept by a DocumentManager, not by the
// window) in the grid view, with the menus, the
// toolbar and the status bar. Every command is one of its handlers; those
// that act on the document alone forward to DocumentActions, pointed at the
// same document. Handlers stay small: the window asks the questions and
// shows the answers, the document, the table core and the helpers beside
// this file do the work, each given only what it uses.
class TForm1 final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)

public:
    // The window's caption and the application's title.
    static constexpr QStringView Title = u"Varnelo";

    enum StatusPanel { PositionPanel = 0, SeparatorPanel = 1, FilePanel = 2, PanelCount = 3 };

    // Shows document, which its owner (a DocumentManager) keeps beyond the window.
    explicit TForm1(TableDocument &document, QWidget *parent = nullptr);
    ~TForm1() override;

    // Replaces the source of answers to modal questions (tests install a fake).
    void setPrompter(std::unique_ptr<Prompter> prompter);
    // The program's arguments without its own name; FormShow loads the file
    // they name together.
    void setCommandLine(const QStringList &arguments) { m_arguments = arguments; }

    // The document the window shows and its commands act on.
    TableDocument &document() { return *m_document; }
    UpdateClient &updateClient() { return *m_updateClient; }
    // The command of that component name; aborts for a name no command has.
    QAction *action(QStringView name) const;
    // The same, null for a name no command has (a menu's, say).
    QAction *findAction(QStringView name) const;
    QMenu *menu(QStringView name) const;
    QToolButton *toolButton(QStringView name) const;
    QString panelText(StatusPanel panel) const;
    // The status bar's encoding ("UTF-8", "UTF-16 LE", ...) and line end
    // ("CR LF", "LF", "CR"; its menu changes the document's).
    QString encodingText() const;
    // The status bar's word for the store that holds the table.
    QString storeText() const;
    QToolButton *lineEndButton() const { return m_lineEndButton; }
    // The text of key in the current language.
    QString text(QStringView key) const;

    // The language and the search engines in use.
    const LanguageState &language() const { return state.language; }
    const EngineState &engines() const { return state.engines; }

    // The globals of Unit1 besides the document's.
    FormGlobals state;

    // Components.
    GridView *StringGrid1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QNetworkAccessManager *HTTPGet1 = nullptr;
    QNetworkAccessManager *HTTPGet2 = nullptr;
    TForm2 *Form2 = nullptr;

    // Window events.
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormResize();
    // False when the window stays open (the settings could not be written).
    bool FormClose();

    // File commands.
    void Close1Click();
    void Open1Click();
    void Save1Click();
    void Saveas1Click();
    // Reloads the current file decoded from the named encoding (an ICU
    // converter name; "UTF-8" for detection), which its saves then keep.
    void reopenWithEncoding(const QByteArray &encoding);
    void dropfile(const QStringList &files);
    void Exit1Click();

    // View commands.
    void oolbar1Click();
    void Statusbar2Click();
    void aotopClick();
    void Headers1Click();
    void ClearRecent1Click();
    // Opens a file of File > Recent Files; one that is gone leaves the list.
    void openRecentFile(const QString &path);
    RecentFiles &recentFiles() { return *m_recent; }
    SelectionFigures &selectionFigures() { return *m_figures; }

    // Editing commands.
    void Add1Click();
    void Remove1Click();
    void Add2Click();
    void Remove2Click();
    void DeleteSelected1Click();
    // Sort by selected col: sortBy(SortOrder::Column).
    void sortClick();
    // Every sort order (a SortOrder) of the Edit menu.
    void sortBy(int order);
    void Find1Click();
    void Copy1Click();
    void Paste1Click();
    void Undo1Click();
    void Redo1Click();
    void StringGrid1Click();

    // Find Next, Find and Replace, the sort orders and the row filter
    // (findcommands.cpp). Find Next and Find Previous continue with the text
    // of the last Find or of the Find and Replace dialog.
    void FindNext1Click();
    void FindPrevious1Click();
    void Replace1Click();
    // Every row filter command (a FilterCommand) of the Edit menu.
    void filterRows(int command);
    // Keeps the rows of the current column whose cell matches criteria.
    // False (and nothing changes) for an invalid pattern.
    bool applyRowFilter(const RowFilter::Criteria &criteria);
    // The Find and Replace dialog (created by the first Replace1Click).
    FindReplaceDialog *findReplaceDialog() const { return m_findDialog; }
    // The status bar's notes: the search that went around the end, and the
    // filter's "n of m rows".
    QString noteText() const;
    QString filterText() const;
    // File > Save visible rows as... (filecommands.cpp).
    void SaveVisible1Click();
    // File > Review changes... (filecommands.cpp): what Save would write
    // differently from the file on the disk.
    void ReviewChanges1Click();

    // Column tools (columncommands.cpp). They work on the rows shown and
    // the selected columns (the current one without a selection).
    void FilterValues1Click();
    void SortKeys1Click();
    void FindAll1Click();
    void RemoveDuplicates1Click();
    void FillDown1Click();
    void FillSeries1Click();
    void SplitColumn1Click();
    void JoinColumns1Click();
    void HideColumns1Click();
    void ShowColumns1Click();
    void FreezeColumns1Click();
    void UnfreezeColumns1Click();
    void MoveColsLeft1Click();
    void MoveColsRight1Click();
    void MoveRowsUp1Click();
    void MoveRowsDown1Click();
    void RowForm1Click();
    // The hidden and frozen columns of the view.
    ColumnView &columnView();
    // The status bar's "n columns hidden" (empty while none is).
    QString hiddenText() const;
    // Find All's list (null before the first Find All) and its dock.
    FindAllPanel *findAllPanel() const { return m_findAllPanel; }
    QDockWidget *findAllDock() const { return m_findAllDock; }
    // The view of the frozen columns laid over the grid's left edge.
    QTableView *frozenView() const { return m_frozenView; }
    // The header row's frozen cells, laid over the frozen view's top.
    QTableView *frozenHeaderRow() const { return m_frozenHeaderRow; }

    // Range commands (rangecommands.cpp).
    void SelectAll1Click();
    void Clear1Click();
    void InsertRowAbove1Click();
    void InsertRowBelow1Click();
    void InsertColLeft1Click();
    void InsertColRight1Click();
    void DeleteRows1Click();
    void DeleteCols1Click();
    // The clipboard type that marks a single cell copied by this editor.
    static const QString &cellMimeType();

    // Grid drawing, column fitting, header row and cell hint.
    void StringGrid1DrawCell(int ACol, int ARow);
    void Resized();
    void Autoresize1Click();
    void Label1Click();
    void StringGrid1MouseMove(int X, int Y);
    void cellhint(int X, int Y);

    // Export, print, screenshot (outputcommands.cpp).
    void Export1Click();
    void Screenshot1Click();
    void Print1Click();

    // Settings and languages (settingscommands.cpp).
    void Line11Click();
    void Line21Click();
    void Font1Click();
    void Deafult1Click();
    void saveexitClick();
    void English1Click();
    void menuitemsclick(QAction *item);
    void langtolang(const QString &name);

    // Search engines, updates, association, about (onlinecommands.cpp).
    void Searchonline1Click();
    void SearchEngines1Click();
    void SearchItemsclick(QAction *item);
    void Checkversion1Click();
    void Associatedcsvfiles1Click();
    void About1Click();
    void Homepage1Click();
    void Email1Click();

    // Background load (the document's; loadcommands.cpp shows it). A large
    // file shows its first lines at once while the rest is read; the table
    // they stand for is not there yet, so whatever needs it calls
    // finishLoad() first.
    bool loadUnderWay() const { return m_document->loadUnderWay(); }
    // Waits for the file being read (a progress dialog after a moment) and
    // puts it in place; nothing when no load is under way.
    void finishLoad() { m_document->finishLoad(); }
    // Stops reading; the table from before the load comes back.
    void cancelLoad() { m_document->cancelLoad(); }
    // Files above this many bytes are read in the background (tests lower it).
    static void setBackgroundLoadFrom(qint64 bytes) { TableDocument::setBackgroundLoadFrom(bytes); }

    // The bar above the grid that tells of a change to the file on the disk.
    ChangedBar *changedBar() const { return m_changedBar; }
    void ReloadChangedClick();
    // The journal of the document's unsaved steps.
    RecoveryJournal &journal() { return *m_journal; }
    // Offers back the journals that programs left without saving (only
    // file's, when given); true when one was recovered.
    bool offerRecovery(const QString &file);

signals:
    // The close handler has run (closing the window, not File > Exit).
    void closing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildWindow();
    void buildStatusBar();
    void setPanel(StatusPanel panel, const QString &text);
    // Puts every text of texts into its caption, hint or message.
    void applyTexts(const LanguageTexts &texts);
    void setChecked(QStringView name, bool checked);
    bool isChecked(QStringView name) const;

    // File helpers (filecommands.cpp).
    // Has the document open the file; false (the error shown) when it could
    // not be read. A large file may still be being read when this returns
    // (loadUnderWay()). openFilterIndex is remembered once the file is in.
    bool loadFile(const QString &path, SeparatorRule rule, int openFilterIndex = 0);
    // The window after a file came in, by whichever path.
    void showLoadedFile();
    // Runs one of the document's long steps with a progress dialog.
    void runDocumentWork(DocumentWork work, const QString &path, const std::function<void()> &task,
                         const std::function<int()> &percent, std::atomic<bool> *cancel);
    // Runs write(substitute); when the encoding cannot hold the table, asks
    // whether to write '?' and runs it again. Shows any failure; false when
    // nothing was written.
    bool written(const std::function<Result<void>(bool substitute)> &write);
    // The Save-as question: where to write (the overwrite question
    // answered) and with which separator; nullopt when the user gave up.
    // captionKey names the command asking.
    struct SaveChoice {
        QString path;
        char separator;
    };
    std::optional<SaveChoice> askSaveTarget(QStringView captionKey);
    // Load progress and Cancel in the status bar (loadcommands.cpp).
    void showLoadStarted();
    void showLoadProgress(int percent);
    void showLoadEnded();
    // The status bar says why a change was refused during a load.
    void showEditRefused();
    // The separator, encoding and line end of the document in the status bar.
    void showFileFormat();
    void buildReopenMenu();
    bool tableIsModified() const;
    void showError(const QString &message);
    // The failure's message with a reason the core gives in English (a read
    // refused for memory, lines or a cancel) in the window's language.
    void showFailure(const Failure &failure);
    // Save and Save as; true when the table was written.
    bool saveDocument();
    bool saveDocumentAs();
    // Asked before the table is dropped: true to go on (saved, or the user
    // let the changes go), false to leave everything as it is.
    bool maySaveChanges();
    // documentTitle(): "Varnelo", "*Varnelo", "name.csv - Varnelo", "*name.csv - Varnelo".
    void updateTitle();
    // Undo and Redo greyed or not, their captions naming the step.
    void updateUndoCommands();
    // Where a file dialog opens before it has been used: the current file's folder.
    QString currentFileFolder() const;

    // Settings and languages (settingscommands.cpp).
    // Reads settings.cfg and gives the window what it holds; false when the
    // settings stop the window from taking dropped files.
    bool readSettingsAtStart();
    // Writes what the window holds to settings.cfg; false when the close is refused.
    bool writeSettingsAtClose();
    // Gives the client area the size that puts the outer frame on the stored
    // bounds, once the window system has told the frame's size.
    void fitFrameToStoredBounds();
    void applyLanguageAtShow();
    void buildLanguageMenuAtFirstActivation();

    // Search engines and updates (onlinecommands.cpp).
    void prepareOnlineAtStart();
    // PopupMenu1 from search.egs, with the stored engine selected.
    void buildEngineMenu();

    // Find Next, Find and Replace and the filter (findcommands.cpp).
    struct LastSearch {
        QString text;
        SearchOptions options;
        int scope = 0; // FindReplaceDialog::Scope
    };
    // The dialog's question, or for Find the documented whole-cell one.
    LastSearch searchFromDialog() const;
    // Moves to the next match of m_lastSearch; false when there is none.
    bool findNextMatch(bool forward, bool fromDialog);
    SearchArea searchArea(int scope) const;
    void replaceCurrent();
    void replaceAll();
    void showNote(const QString &note);
    void updateFilterPanel();
    void showChangedOnDisk(const FileSource &now);
    // False when the file to be saved over was changed by another program
    // and the user keeps it.
    bool mayOverwriteChangedFile(const QString &file);

    // The document the window shows and acts on; its manager keeps it.
    TableDocument *m_document = nullptr;
    // The Open dialog's entry, remembered once its file is in.
    int m_pendingOpenFilter = 0;
    // The per-document commands, pointed at m_document.
    DocumentActions m_actions;
    LastSearch m_lastSearch;
    FindReplaceDialog *m_findDialog = nullptr;
    QLabel *m_notePanel = nullptr;
    ChangedBar *m_changedBar = nullptr;
    std::unique_ptr<RecoveryJournal> m_journal;
    QLabel *m_filterPanel = nullptr;
    QWidget *m_loadPanel = nullptr;
    QProgressBar *m_loadProgress = nullptr;
    // Goes before the network managers (children of the window), so that no
    // transfer reports to a window being taken apart.
    std::unique_ptr<UpdateClient> m_updateClient;
    std::unique_ptr<Prompter> m_prompter;
    Commands m_commands;
    std::array<QLabel *, PanelCount> m_panels{};
    QLabel *m_encodingPanel = nullptr;
    // Which store holds the table: memory, or the file read where it lies.
    QLabel *m_storePanel = nullptr;
    QToolButton *m_lineEndButton = nullptr;
    QStringList m_arguments;
    // The stored outer bounds until the frame has been fitted to them.
    QRect m_storedBounds;
    bool m_shown = false;
    bool m_activated = false;
    // File > Exit ends the program without the close handler.
    bool m_exiting = false;
    RecentFiles *m_recent = nullptr;
    SelectionFigures *m_figures = nullptr;
    void buildHabits();

    // Column tools (columncommands.cpp).
    struct ColumnRange {
        int first;
        int count;
    };
    ColumnRange selectedColumns() const;
    // The selected shown rows below the header row, as document rows.
    std::vector<int> selectedDataRows() const;
    void fillSelection(bool series);
    void moveColumnsBy(int delta);
    void moveRowsBy(int delta);
    void buildColumnTools();
    // Hidden columns, their status panel and the frozen columns as
    // m_columnView has them.
    void applyColumnView();
    void placeFrozenView();
    // Find All's list made (again) for m_findAllSearch, and kept from
    // leading to cells that a change moved.
    void listFindAll(const CellMatcher &matcher);
    void refreshFindAll();
    void findAllTableChanged();
    LastSearch m_findAllSearch;
    // Shows the first frozen columns of the grid in view, as wide as the
    // grid shows them, and hides the rest; gives their width.
    int showFrozenColumns(QTableView *view, int frozen);
    void alignFrozenRows();
    ColumnView m_columnView;
    int m_lastCol = 0;
    QLabel *m_hiddenPanel = nullptr;
    QDockWidget *m_findAllDock = nullptr;
    FindAllPanel *m_findAllPanel = nullptr;
    QTableView *m_frozenView = nullptr;
    QTableView *m_frozenHeaderRow = nullptr;
};
