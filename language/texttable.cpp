#include "language/texttable.h"

#include <array>

namespace language {
namespace {

constexpr TextTarget cap(QStringView name) { return {TargetKind::Caption, name}; }
constexpr TextTarget hint(QStringView name) { return {TargetKind::Hint, name}; }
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

constexpr int countMessages()
{
    int n = 0;
    for (const TextEntry &e : kTable)
        for (const TextTarget &t : e.targets())
            n += t.kind == TargetKind::Message ? 1 : 0;
    return n;
}
static_assert(countMessages() == MessageCount, "there are 34 message texts");
static_assert(!kTable.back().key.isEmpty(), "every row of the table is filled");

} // namespace

std::span<const TextEntry> textTable()
{
    return kTable;
}

qsizetype textIndex(QStringView key)
{
    for (qsizetype i = 0; i < qsizetype(kTable.size()); ++i) {
        if (kTable[size_t(i)].key.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace language
