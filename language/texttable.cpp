/*
 * Holds interface texts as compile-time rows of key, English default and targets, and finds a row
 * by its key. The helpers cap, hint and msg build the targets, kTable and kAdded hold the rows,
 * and joined() lays the two end to end in kAll, kTable first. A row's position in kAll serves as
 * its index, so inserting or moving a row changes the index of the rows behind it. The assertions
 * check kTable while the program is compiled. The data is constant, so no set-up call has to come
 * before a lookup.
 */
#include "language/texttable.h"

#include <array>

namespace language {
namespace {

// The name is kept as given and handed on with the target, so it has to be spelled as the receiver
// knows it, oolbar1 and Deafult1 included; a spelling changed only here would be a different name.
// A prefix such as "Form2." is part of the name. One row may list several captions, and a single
// translation then serves them all: "add" sets both Add1 and Add2, and "save" sets Save1,
// Form2.Button1 and the hint of ToolButton3.
constexpr TextTarget cap(QStringView name) { return {TargetKind::Caption, name}; }
// A hint shares a row with a caption when both show the same words, as "copy" does for Copy1 and
// ToolButton6. A row has one English text, so a hint with words of its own needs its own row and
// key: Clear1 takes the caption "Clear" from "clearcells" and the hint "Empty the selected cells"
// from "clearcellshint". The same name may therefore stand in two rows, and the kind tells the two
// uses apart.
constexpr TextTarget hint(QStringView name) { return {TargetKind::Hint, name}; }
// A message has no component to name, so its target carries a key, and in the rows below this is
// the row's own key; a new message row needs it in both places. Where a text holds several "%s",
// language::fillIn() fills one per call from the left, so their order is the order in which the
// values have to be given. In "xlscell" that is column, row, bytes, then the limit, and a
// translation has to keep this order, since the marks carry no numbers.
constexpr TextTarget msg(QStringView key) { return {TargetKind::Message, key}; }

// The text table, row for row. English defaults are quoted exactly,
// including their spelling.
constexpr std::array<TextEntry, 75> kTable{{
    {u"file", u"File", {cap(u"File1")}},
    {u"new", u"New", {cap(u"New1"), hint(u"ToolButton1")}},
    {u"open", u"Open...", {cap(u"Open1"), hint(u"ToolButton2")}},
    {u"save", u"Save", {cap(u"Save1"), hint(u"ToolButton3"), cap(u"Form2.Button1")}},
    {u"saveas", u"Save as...", {cap(u"Saveas1"), msg(u"saveas"), hint(u"ToolButton16")}},
    {u"export", u"Export...", {cap(u"Export1"), msg(u"export"), hint(u"ToolButton5")}},
    {u"screenshot", u"Screenshot", {cap(u"Screenshot1"), msg(u"screenshot")}},
    {u"print", u"Print", {cap(u"Print1"), msg(u"print"), hint(u"ToolButton4")}},
    {u"exit", u"Exit", {cap(u"Exit1")}},
    {u"edit", u"Edit", {cap(u"Edit1")}},
    {u"copy", u"Copy", {cap(u"Copy1"), hint(u"ToolButton6")}},
    {u"paste", u"Paste", {cap(u"Paste1"), hint(u"ToolButton7")}},
    {u"rows", u"Vertical", {cap(u"Rows1")}},
    {u"cols", u"Horizontal", {cap(u"cols1")}},
    {u"add", u"Add line", {cap(u"Add1"), cap(u"Add2")}},
    {u"remove", u"Remove line", {cap(u"Remove1"), cap(u"Remove2")}},
    {u"deleteselected", u"Delete Selected Line", {cap(u"DeleteSelected1"), hint(u"ToolButton15")}},
    {u"sort", u"Sort by selected col", {cap(u"sort")}},
    {u"search", u"Search", {cap(u"Search1"), hint(u"ToolButton9")}},
    {u"find", u"Find", {cap(u"Find1")}},
    {u"searchonline", u"Search Online", {cap(u"Searchonline1"), hint(u"ToolButton14")}},
    {u"view", u"View", {cap(u"View1")}},
    {u"toolbar", u"Toolbar", {cap(u"oolbar1")}},
    {u"statusbar", u"Statusbar", {cap(u"Statusbar2")}},
    {u"aotop", u"Always On Top", {cap(u"aotop")}},
    {u"Language", u"Language", {cap(u"Language1")}},
    {u"settings", u"Settings", {cap(u"Settings1")}},
    {u"autoresize", u"Autoresize", {cap(u"Autoresize1")}},
    {u"label", u"Label", {cap(u"Label1")}},
    {u"colors", u"Colors", {cap(u"Colors1")}},
    {u"line1", u"Line 1", {cap(u"Line11")}},
    {u"line2", u"Line 2", {cap(u"Line21")}},
    {u"font", u"Font", {cap(u"Font1")}},
    {u"default", u"Default", {cap(u"Deafult1")}},
    {u"saveexit", u"Save Settings when Exit", {cap(u"saveexit")}},
    {u"associated", u"Associate with (*.csv) files", {cap(u"Associatedcsvfiles1")}},
    {u"help", u"Help", {cap(u"Help1")}},
    {u"about", u"About...", {cap(u"About1")}},
    {u"homepage", u"Webpage", {cap(u"Homepage1")}},
    {u"email", u"Email", {cap(u"Email1")}},
    {u"checkversion", u"Check for Updates...", {cap(u"Checkversion1")}},
    {u"alert_txt", u"Warning", {msg(u"alert_txt")}},
    {u"notcsv", u"This is file extension not a CSV!", {msg(u"notcsv")}},
    {u"onlyone", u"Only one a file into the editor!", {msg(u"onlyone")}},
    {u"saved", u"File \"%s\" saved.", {msg(u"saved")}},
    {u"filter0", u"Csv files [automatic recognition]", {msg(u"filter0")}},
    {u"filter1", u"Xml format", {msg(u"filter1")}},
    {u"filter2", u"Excel format", {msg(u"filter2")}},
    {u"filter3", u"Html documents", {msg(u"filter3")}},
    {u"filter4", u"Comma-separated file", {msg(u"filter4")}},
    {u"filter5", u"Semicolon-separated file", {msg(u"filter5")}},
    {u"filter6", u"Jpeg format", {msg(u"filter6")}},
    {u"filter7", u"Bmp format", {msg(u"filter7")}},
    {u"overwrite", u"%s exists. Overwrite this file?", {msg(u"overwrite")}},
    {u"scr", u"Search...", {msg(u"scr")}},
    {u"norecords", u"Not found records.", {msg(u"norecords")}},
    {u"updates", u"Updates", {msg(u"updates")}},
    {u"server", u"Unable to connect Quennet server.", {msg(u"server")}},
    {u"down", u"download", {msg(u"down")}},
    {u"odir", u"Open directory?", {msg(u"odir")}},
    {u"location", u"New %s version download to:", {msg(u"location")}},
    {u"downfail", u"Download failed!", {msg(u"downfail")}},
    {u"notnew", u"There is no new version available this time!", {msg(u"notnew")}},
    {u"newversion", u"New %s version available, download now?", {msg(u"newversion")}},
    {u"assoc", u"File Association", {msg(u"assoc")}},
    {u"assoc_txt", u"The (*.csv) files successfully Varnelo they were associated.", {msg(u"assoc_txt")}},
    {u"searchengines", u"Search Engines", {cap(u"SearchEngines1")}},
    {u"format", u"Format: Name|Url", {cap(u"Form2.Label1")}},
    {u"cancel", u"Cancel", {cap(u"Form2.Button2")}},
    {u"reopen", u"Reopen with Encoding", {cap(u"Reopen1")}},
    {u"filtertab", u"Tab separated", {msg(u"filtertab")}},
    {u"filterpipe", u"Pipe separated", {msg(u"filterpipe")}},
    {u"unrepresentable", u"The encoding %s cannot hold some characters of the table. Save them as \"?\"?", {msg(u"unrepresentable")}},
    {u"lineend", u"Line end of new and changed lines", {msg(u"lineend")}},
    {u"reopenmodified", u"The table has unsaved changes. Reopen the file anyway?", {msg(u"reopenmodified")}},
}};

// Counts message targets, not rows, and looks at kTable alone. Four rows (saveas, export,
// screenshot and print) combine a message with a caption, and thirty more hold nothing but a
// message, which makes 34. Messages in kAdded do not enter the count. The function is constexpr
// because the assertion below needs its result during compilation, so whatever it calls, targets()
// included, has to be usable in a constant expression.
constexpr int countMessages()
{
    int n = 0;
    // Each target has to be looked at, since a message can stand anywhere in its row: "saveas" has
    // it second of three and adds 1, while "file" has only a caption and adds 0.
    for (const TextEntry &e : kTable)
        for (const TextTarget &t : e.targets())
            n += t.kind == TargetKind::Message ? 1 : 0;
    return n;
}
// Ties kTable to MessageCount: a message target added to kTable or taken out of it stops the build
// until the constant follows. The number in the assertion's text is mere wording and has to be
// changed by hand along with it. A message row put into kAdded leaves this check as it is.
static_assert(countMessages() == MessageCount, "there are 34 message texts");
// The array's size is written out as 75. A 76th row would not compile, but a missing one would,
// leaving the end of the array with default values. Initialisers fill an array from the front, so
// looking at the last row is enough: with 74 rows given, the one at index 74 would have no key and
// the build would stop. A row added to or removed from kTable therefore needs the size changed as
// well.
static_assert(!kTable.back().key.isEmpty(), "every row of the table is filled");

// Texts the program gained beyond the table above; language files carry them
// under their keys like every other. Add new rows at the end.
constexpr TextEntry kAdded[] = {
    {u"undo", u"Undo", {cap(u"Undo1"), hint(u"ToolButton17")}},
    {u"redo", u"Redo", {cap(u"Redo1"), hint(u"ToolButton18")}},
    // The Undo and Redo captions naming the step ("Undo Sort").
    {u"undostep", u"Undo %s", {msg(u"undostep")}},
    {u"redostep", u"Redo %s", {msg(u"redostep")}},
    // Names of the undo steps.
    {u"stepedit", u"Edit cell", {msg(u"stepedit")}},
    {u"steppaste", u"Paste", {msg(u"steppaste")}},
    {u"stepaddcol", u"Add column", {msg(u"stepaddcol")}},
    {u"stepremovecol", u"Remove column", {msg(u"stepremovecol")}},
    {u"stepaddrow", u"Add row", {msg(u"stepaddrow")}},
    {u"stepremoverow", u"Remove row", {msg(u"stepremoverow")}},
    {u"stepdelete", u"Delete line", {msg(u"stepdelete")}},
    {u"stepsort", u"Sort", {msg(u"stepsort")}},
    // The question before unsaved changes are dropped.
    {u"savechanges", u"Save changes to \"%s\"?", {msg(u"savechanges")}},
    {u"untitled", u"Untitled", {msg(u"untitled")}},
    {u"dontsave", u"Don't Save", {msg(u"dontsave")}},
    // The last entry of the Open dialog's list.
    {u"filterall", u"All files", {msg(u"filterall")}},
    // An update answered No to the overwrite question.
    {u"notdown", u"Nothing was downloaded.", {msg(u"notdown")}},
    // Find Next, Find and Replace, the sort orders, the row filter and Save visible rows.
    {u"findnext", u"Find Next", {cap(u"FindNext1")}},
    {u"findprevious", u"Find Previous", {cap(u"FindPrevious1")}},
    {u"replace", u"Find and Replace...", {cap(u"Replace1")}},
    {u"sortby", u"Sort", {cap(u"SortBy1")}},
    {u"sorttextasc", u"Ascending as text", {cap(u"SortTextAsc1")}},
    {u"sorttextdesc", u"Descending as text", {cap(u"SortTextDesc1")}},
    {u"sortnumasc", u"Ascending as numbers", {cap(u"SortNumberAsc1")}},
    {u"sortnumdesc", u"Descending as numbers", {cap(u"SortNumberDesc1")}},
    {u"sortnatasc", u"Ascending in natural order", {cap(u"SortNaturalAsc1")}},
    {u"sortnatdesc", u"Descending in natural order", {cap(u"SortNaturalDesc1")}},
    {u"filter", u"Filter rows...", {cap(u"Filter1")}},
    {u"clearfilter", u"Clear filter", {cap(u"ClearFilter1")}},
    {u"savevisible", u"Save visible rows as...", {cap(u"SaveVisible1")}},
    {u"replacetitle", u"Find and Replace", {msg(u"replacetitle")}},
    {u"findwhat", u"Find what:", {msg(u"findwhat")}},
    {u"replacewith", u"Replace with:", {msg(u"replacewith")}},
    {u"matchcase", u"Match case", {msg(u"matchcase")}},
    {u"wholecell", u"Whole cell", {msg(u"wholecell")}},
    {u"partcell", u"Part of the cell", {msg(u"partcell")}},
    {u"regex", u"Regular expression", {msg(u"regex")}},
    {u"searchin", u"Search in:", {msg(u"searchin")}},
    {u"wholetable", u"Whole table", {msg(u"wholetable")}},
    {u"currentcolumn", u"Current column", {msg(u"currentcolumn")}},
    {u"selection", u"Selection", {msg(u"selection")}},
    {u"replacebutton", u"Replace", {msg(u"replacebutton")}},
    {u"replaceall", u"Replace All", {msg(u"replaceall")}},
    {u"closebutton", u"Close", {msg(u"closebutton")}},
    {u"patternerror", u"Invalid regular expression: %s", {msg(u"patternerror")}},
    {u"findwrapped", u"Search continued from the other end.", {msg(u"findwrapped")}},
    {u"replacedcount", u"%s cells replaced.", {msg(u"replacedcount")}},
    {u"filterrows", u"%s of %s rows", {msg(u"filterrows")}},
    {u"filtertitle", u"Filter rows", {msg(u"filtertitle")}},
    {u"filtercontains", u"Show the rows whose cell in the current column contains:", {msg(u"filtercontains")}},
    {u"stepreplace", u"Replace", {msg(u"stepreplace")}},
    {u"stepreplaceall", u"Replace All", {msg(u"stepreplaceall")}},
    // Ranges: select all, clear, rows and columns inserted and deleted at the cursor.
    {u"clearcells", u"Clear", {cap(u"Clear1")}},
    {u"clearcellshint", u"Empty the selected cells", {hint(u"Clear1")}},
    {u"selectall", u"Select All", {cap(u"SelectAll1")}},
    {u"selectallhint", u"Select every cell of the table", {hint(u"SelectAll1")}},
    {u"insrowabove", u"Insert Row Above", {cap(u"InsertRowAbove1")}},
    {u"insrowabovehint", u"Insert an empty row above the current row", {hint(u"InsertRowAbove1")}},
    {u"insrowbelow", u"Insert Row Below", {cap(u"InsertRowBelow1")}},
    {u"insrowbelowhint", u"Insert an empty row below the current row", {hint(u"InsertRowBelow1")}},
    {u"inscolleft", u"Insert Column Left", {cap(u"InsertColLeft1")}},
    {u"inscollefthint", u"Insert an empty column left of the current column", {hint(u"InsertColLeft1")}},
    {u"inscolright", u"Insert Column Right", {cap(u"InsertColRight1")}},
    {u"inscolrighthint", u"Insert an empty column right of the current column", {hint(u"InsertColRight1")}},
    {u"delrows", u"Delete Rows", {cap(u"DeleteRows1")}},
    {u"delrowshint", u"Delete every row the selection touches", {hint(u"DeleteRows1")}},
    {u"delcols", u"Delete Columns", {cap(u"DeleteCols1")}},
    {u"delcolshint", u"Delete every column the selection touches", {hint(u"DeleteCols1")}},
    {u"stepclear", u"Clear", {msg(u"stepclear")}},
    {u"stepinsertrow", u"Insert row", {msg(u"stepinsertrow")}},
    {u"stepinsertcol", u"Insert column", {msg(u"stepinsertcol")}},
    {u"stepdeleterows", u"Delete rows", {msg(u"stepdeleterows")}},
    {u"stepdeletecols", u"Delete columns", {msg(u"stepdeletecols")}},
    // Reading a large file in the background.
    {u"loadcancel", u"Stop reading the file and keep the previous table", {msg(u"loadcancel")}},
    // A new line end chosen in the status bar.
    {u"steplineend", u"Change line end", {msg(u"steplineend")}},
    {u"replacedone", u"1 cell replaced.", {msg(u"replacedone")}},
    // A command refused before it starts, for the memory it would need.
    {u"nomemory", u"Not enough memory: this needs about %s, and %s is available. Nothing was changed.",
     {msg(u"nomemory")}},
    // Cells of the Excel export that lost characters.
    {u"xlslossyone", u"\"%s\" was written, but 1 cell held characters that Windows-1252 cannot represent; "
                     u"each of these characters was written as \"?\".", {msg(u"xlslossyone")}},
    {u"xlslossy", u"\"%s\" was written, but %s cells held characters that Windows-1252 cannot represent; "
                  u"each of these characters was written as \"?\".", {msg(u"xlslossy")}},
    // Printing that could not start.
    {u"printfilefail", u"Cannot print: the file \"%s\" cannot be written.", {msg(u"printfilefail")}},
    {u"printjobfail", u"Cannot print: no print job could be started on \"%s\".", {msg(u"printjobfail")}},
    {u"theprinter", u"the printer", {msg(u"theprinter")}},
    // The Excel export's limits.
    {u"xlsextent", u"The table has %s columns and %s rows. An Excel file holds at most %s columns and %s rows; "
                   u"nothing was exported.", {msg(u"xlsextent")}},
    {u"xlscell", u"The cell in column %s, row %s holds %s bytes. An Excel cell holds at most %s bytes; nothing "
                 u"was exported.", {msg(u"xlscell")}},
    // A save that was cut short while it overwrote the file.
    {u"interrupted", u"An earlier save of \"%s\" was interrupted, so the file may be incomplete. Put back the file as it was before that save?", {msg(u"interrupted")}},
    // The column tools: filter by value, sort keys, Find All, duplicates, fills,
    // split and join, hidden, frozen and moved columns, the row form.
    {u"filtervalues", u"Filter by value...", {cap(u"FilterValues1")}},
    {u"sortkeys", u"Sort on several columns...", {cap(u"SortKeys1")}},
    {u"findall", u"Find All", {cap(u"FindAll1")}},
    {u"removedupes", u"Remove duplicate rows", {cap(u"RemoveDuplicates1")}},
    {u"filldown", u"Fill Down", {cap(u"FillDown1")}},
    {u"fillseries", u"Fill Series", {cap(u"FillSeries1")}},
    {u"splitcol", u"Split column...", {cap(u"SplitColumn1")}},
    {u"joincols", u"Join columns...", {cap(u"JoinColumns1")}},
    {u"hidecols", u"Hide columns", {cap(u"HideColumns1")}},
    {u"showcols", u"Show all columns", {cap(u"ShowColumns1")}},
    {u"freezecols", u"Freeze columns up to here", {cap(u"FreezeColumns1")}},
    {u"unfreezecols", u"Unfreeze columns", {cap(u"UnfreezeColumns1")}},
    {u"movecolsleft", u"Move columns left", {cap(u"MoveColsLeft1")}},
    {u"movecolsright", u"Move columns right", {cap(u"MoveColsRight1")}},
    {u"moverowsup", u"Move rows up", {cap(u"MoveRowsUp1")}},
    {u"moverowsdown", u"Move rows down", {cap(u"MoveRowsDown1")}},
    {u"rowform", u"Row as form...", {cap(u"RowForm1")}},
    {u"valuefiltertitle", u"Filter by value", {msg(u"valuefiltertitle")}},
    {u"valuesearch", u"Search values", {msg(u"valuesearch")}},
    {u"valueempty", u"(empty)", {msg(u"valueempty")}},
    {u"valuesmore", u"%s more values in %s rows are not listed.", {msg(u"valuesmore")}},
    {u"valuecheckall", u"Check all", {msg(u"valuecheckall")}},
    {u"valuechecknone", u"Check none", {msg(u"valuechecknone")}},
    {u"sortkeystitle", u"Sort on several columns", {msg(u"sortkeystitle")}},
    {u"sortkeyfirst", u"Sort by", {msg(u"sortkeyfirst")}},
    {u"sortkeythen", u"Then by", {msg(u"sortkeythen")}},
    {u"sortkeyadd", u"Add key", {msg(u"sortkeyadd")}},
    {u"sortkeyremove", u"Remove key", {msg(u"sortkeyremove")}},
    {u"sortkindtext", u"Text", {msg(u"sortkindtext")}},
    {u"sortkindnumber", u"Number", {msg(u"sortkindnumber")}},
    {u"sortkindnatural", u"Natural", {msg(u"sortkindnatural")}},
    {u"sortascending", u"Ascending", {msg(u"sortascending")}},
    {u"sortdescending", u"Descending", {msg(u"sortdescending")}},
    {u"findallcount", u"%s matches", {msg(u"findallcount")}},
    {u"findallfirst", u"%s matches (the first %s are listed)", {msg(u"findallfirst")}},
    {u"findallrow", u"Row", {msg(u"findallrow")}},
    {u"findallcol", u"Column", {msg(u"findallcol")}},
    {u"findalltext", u"Text", {msg(u"findalltext")}},
    {u"dupesremoved", u"%s duplicate rows removed.", {msg(u"dupesremoved")}},
    {u"splittitle", u"Split column", {msg(u"splittitle")}},
    {u"splitat", u"Split at:", {msg(u"splitat")}},
    {u"jointitle", u"Join columns", {msg(u"jointitle")}},
    {u"joinglue", u"Join with:", {msg(u"joinglue")}},
    {u"hiddencols", u"%s columns hidden", {msg(u"hiddencols")}},
    {u"rowformtitle", u"Row as form", {msg(u"rowformtitle")}},
    {u"rowformprevious", u"Previous", {msg(u"rowformprevious")}},
    {u"rowformnext", u"Next", {msg(u"rowformnext")}},
    {u"rowformof", u"Row %s of %s", {msg(u"rowformof")}},
    {u"stepsplit", u"Split column", {msg(u"stepsplit")}},
    {u"stepjoin", u"Join columns", {msg(u"stepjoin")}},
    {u"stepdedupe", u"Remove duplicates", {msg(u"stepdedupe")}},
    {u"stepfilldown", u"Fill down", {msg(u"stepfilldown")}},
    {u"stepfillseries", u"Fill series", {msg(u"stepfillseries")}},
    {u"stepmoverows", u"Move rows", {msg(u"stepmoverows")}},
    {u"stepmovecols", u"Move columns", {msg(u"stepmovecols")}},
    {u"loadrefused", u"The file is still being read: the change was not made", {msg(u"loadrefused")}},
    // The figures of a selection in the status bar.
    {u"figcount", u"Count", {msg(u"figcount")}},
    {u"figsum", u"Sum", {msg(u"figsum")}},
    {u"figaverage", u"Average", {msg(u"figaverage")}},
    {u"figmin", u"Min", {msg(u"figmin")}},
    {u"figmax", u"Max", {msg(u"figmax")}},
    // Row numbers and column letters.
    {u"headers", u"Row and column headers", {cap(u"Headers1")}},
    // The list of recently used files.
    {u"recentfiles", u"Recent Files", {cap(u"Recent1")}},
    {u"clearrecent", u"Clear list", {cap(u"ClearRecent1")}},
    {u"recentgone", u"The file %s no longer exists. It has been taken off the list.", {msg(u"recentgone")}},
    // Why a file could not be opened, after "Cannot open file ...".
    {u"opennomemory", u"Not enough memory.", {msg(u"opennomemory")}},
    {u"openmemoryshort", u"Not enough memory: the table needs about %s, and %s is available.",
     {msg(u"openmemoryshort")}},
    {u"opentoomanylines", u"The file has too many lines.", {msg(u"opentoomanylines")}},
    {u"opencancelled", u"Cancelled.", {msg(u"opencancelled")}},
    // The submenu of the column tools.
    {u"columntools", u"Column tools", {cap(u"ColumnTools1")}},
    {u"changedondisk", u"\"%s\" was changed by another program.", {msg(u"changedondisk")}},
    {u"deletedondisk", u"\"%s\" was deleted or moved by another program.", {msg(u"deletedondisk")}},
    {u"reload", u"Reload", {msg(u"reload")}},
    {u"dismiss", u"Dismiss", {msg(u"dismiss")}},
    {u"reloadmodified", u"The table has unsaved changes. Reload the file from the disk and lose them?", {msg(u"reloadmodified")}},
    {u"changedoverwrite", u"\"%s\" was changed by another program. Overwrite it?", {msg(u"changedoverwrite")}},
    {u"recoverask", u"Varnelo ended without saving changes to \"%s\". Recover them?", {msg(u"recoverask")}},
    {u"recover", u"Recover", {msg(u"recover")}},
    {u"discard", u"Discard", {msg(u"discard")}},
    {u"later", u"Later", {msg(u"later")}},
    {u"recoverchanged", u"\"%s\" was changed since the unsaved changes were made. They were not recovered and are kept for later.", {msg(u"recoverchanged")}},
    {u"recoverpartial", u"The record of the unsaved changes was cut short or damaged. The first %s steps were recovered.", {msg(u"recoverpartial")}},
    // Review changes.
    {u"reviewchanges", u"Review changes...", {cap(u"ReviewChanges1")}},
    {u"reviewtitle", u"Review changes", {msg(u"reviewtitle")}},
    {u"reviewunchanged", u"Rows that stay byte for byte: %s", {msg(u"reviewunchanged")}},
    {u"reviewrewritten", u"Rows written anew: %s", {msg(u"reviewrewritten")}},
    {u"reviewadded", u"Rows added: %s", {msg(u"reviewadded")}},
    {u"reviewremoved", u"Rows removed: %s", {msg(u"reviewremoved")}},
    {u"reviewmoved", u"Rows in a new order (moved among the others): %s", {msg(u"reviewmoved")}},
    {u"reviewseparator", u"Separator: %s", {msg(u"reviewseparator")}},
    {u"reviewencoding", u"Encoding: %s", {msg(u"reviewencoding")}},
    {u"reviewlineend", u"Line end: %s (every line gets the new line end)", {msg(u"reviewlineend")}},
    {u"reviewnothing", u"Save would write the file exactly as it is on the disk.", {msg(u"reviewnothing")}},
    {u"reviewnofile", u"The table was not read from a file: Save writes every row anew.", {msg(u"reviewnofile")}},
    {u"reviewasread", u"The rows are compared with the file as it was read.", {msg(u"reviewasread")}},
    {u"reviewsavedsince", u"The table was saved since it was read; the rows are compared with the file as it was read.", {msg(u"reviewsavedsince")}},
    {u"reviewmore", u"%s more rows are counted but not listed.", {msg(u"reviewmore")}},
    {u"reviewkind", u"Change", {msg(u"reviewkind")}},
    {u"reviewfilerow", u"Row in file", {msg(u"reviewfilerow")}},
    {u"reviewsaverow", u"Row saved", {msg(u"reviewsaverow")}},
    {u"reviewold", u"Old text", {msg(u"reviewold")}},
    {u"reviewnew", u"New text", {msg(u"reviewnew")}},
    {u"reviewkindrewritten", u"Rewritten", {msg(u"reviewkindrewritten")}},
    {u"reviewkindlineend", u"Line end only", {msg(u"reviewkindlineend")}},
    {u"reviewkindadded", u"Added", {msg(u"reviewkindadded")}},
    {u"reviewkindremoved", u"Removed", {msg(u"reviewkindremoved")}},
    {u"recovernewer", u"The unsaved changes to \"%s\" were kept by a newer version of Varnelo and cannot be recovered by this one. They are kept for it.", {msg(u"recovernewer")}},
    {u"findalloutofdate", u"The table has changed since this list was made.", {msg(u"findalloutofdate")}},
    {u"findallrefresh", u"Refresh", {msg(u"findallrefresh")}},
    // Which store holds the table, in the status bar.
    {u"storememory", u"In memory", {msg(u"storememory")}},
    {u"storefile", u"Read from the file", {msg(u"storefile")}},
    // Added to the changed-on-disk bar for a table read from its file.
    {u"storechanged", u"The table is read from this file as it is shown, so rows the file no longer holds as before may show empty or changed. Save As keeps what the window shows now; Reload reads the file anew.", {msg(u"storechanged")}},
    {u"storedeleted", u"The table is still read from the file as it was opened, so Save As keeps all of it.", {msg(u"storedeleted")}},
    {u"savechangedondisk", u"The open file changed on disk while it was saved.", {msg(u"savechangedondisk")}},
};

// Copies both tables into one array whose length is part of its type. N and M are deduced from the
// arguments, so nobody has to state the number of added rows: kAdded is a plain array that takes
// its size from its initialisers, and one more row there makes M, and with it the result, one
// larger. Both arguments are taken by reference to arrays; a plain array passed by value would
// decay to a pointer and lose its length.
template <std::size_t N, std::size_t M>
constexpr std::array<TextEntry, N + M> joined(const std::array<TextEntry, N> &first, const TextEntry (&second)[M])
{
    // The braces give every row a value before the loops run. The loops then replace all N + M of
    // them, so no default row is left in the result.
    std::array<TextEntry, N + M> all{};
    // Rows of the first table keep their positions: "file" stays at 0 and "new" at 1, whatever the
    // second table holds.
    for (std::size_t i = 0; i < N; ++i)
        all[i] = first[i];
    // Rows of the second table follow directly, shifted by N. With the 75 rows of kTable, "undo"
    // lands at 75 and "redo" at 76.
    for (std::size_t i = 0; i < M; ++i)
        all[N + i] = second[i];
    return all;
}

// Built during compilation, so it exists before any code runs and no static initialisation order
// has to be minded. The argument order decides the positions, and swapping the two would renumber
// every row. A row appended to kAdded gets the next free position and disturbs no other, whereas a
// row put into kTable moves all of kAdded up by one.
constexpr auto kAll = joined(kTable, kAdded);

} // namespace

std::span<const TextEntry> textTable()
{
    return std::span<const TextEntry>(kAll.data(), kTable.size());
}

// The span refers to kAll itself and copies nothing. kAll has static storage and is constant, so a
// caller may keep the span, or a pointer to one of its rows, for as long as the program runs, and
// several threads may read it at once. The length follows the array, so a new row in kAdded shows
// up here without further change.
std::span<const TextEntry> allTexts()
{
    return kAll;
}

// Walks kAll from the front and returns the position of the first row whose whole key matches,
// counted from 0 in the rows that allTexts() gives. Case is ignored, so "language" finds the row
// "Language" at 25. The whole key has to match: "save" gives 3 and never stops at "saveas", which
// is row 4. Because the first match ends the search, a new key has to differ from every existing
// one by more than its case, or its row would never be found.
qsizetype textIndex(QStringView key)
{
    // The index is signed because -1 has to be a possible result. The array's unsigned size is
    // converted once for the comparison, and the index is converted back for the access, where it
    // can no longer be negative.
    for (qsizetype i = 0; i < qsizetype(kAll.size()); ++i) {
        if (kAll[size_t(i)].key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    // No valid position is negative, so callers have to test for this before they use the result
    // as an index; converted to an unsigned type unchecked, it would become a huge number.
    return -1;
}

} // namespace language
