#pragma once

#include "base/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of search.egs, the user's list of web search engines, and of the
// drop-down menu built from it. The window only turns these data into menu
// items and opens the address built here.
//
// One entry a line: "name|address prefix", split at the first "|". An empty
// line is a menu separator; any other line makes no item but still counts
// when lines are numbered for the items' tags.
namespace searchengines {

inline constexpr char FileName[] = "search.egs";

// programFolder (with its trailing separator) + "search.egs".
QString engineFilePath(const QString &programFolder);

// The dialog's text when search.egs does not exist yet.
QStringList defaultLines();

enum class ItemKind { Engine, Separator };

struct MenuItem {
    ItemKind kind = ItemKind::Engine;
    QString caption; // the engine's name; "-" for a separator
    int tag = 0;     // the line's number counted from 1
};

// The items of the drop-down menu for these lines, in line order.
QList<MenuItem> menuItems(const QStringList &lines);

// What SearchItemsclick sets SearchUrl to for a click on the engine item with
// this caption: the caption without any "&" is looked for (case-sensitive
// substring) in every line and the last line that holds it decides, giving its
// text after the first "|" (the whole line when it has none). nullopt when no
// line holds it (an empty name is in no line); SearchUrl then stays as it was.
// An address without "://" gets "http://" in front.
std::optional<QString> searchUrlFor(const QString &caption, const QStringList &lines);

struct CheckMarks {
    QList<bool> checked;              // one flag per item
    std::optional<int> engineIndex;   // the new EngineIndex; unchanged when nullopt
};

// Check marks after a click on the item tagged clickedTag: exactly the items
// with that tag are checked.
CheckMarks checkMarksFor(const QList<MenuItem> &items, int clickedTag);

// The selection step for a stored EngineIndex: the index of the engine item to
// check and click, or nullopt when the index is out of range or names a
// separator (nothing is checked and the prefix stays as it was).
std::optional<int> selectEngine(const QList<MenuItem> &items, int engineIndex);

// The address to open for a cell: prefix followed by the cell's text
// percent-encoded as UTF-8, so that no character of the cell can add a query
// key, a fragment or a path to the engine's address. Empty when the cell or
// the prefix is empty (there is nothing to search, or no engine chosen).
QString searchAddress(const QString &prefix, QByteArrayView cellBytes);

// The lines of a search.egs file. Bytes that are valid UTF-8 are read as
// UTF-8, anything else as Windows-1252.
QStringList parseEngineFile(QByteArrayView bytes);

// Reads search.egs at path: its lines, or nullopt when there is no file (the
// menu then stays as it is). A file that exists but cannot be read fails with
// "Cannot open file \"<path>\". <reason>".
Result<std::optional<QStringList>> loadEngineFile(const QString &path);

// The file's bytes: every line as UTF-8 followed by CR LF, the last one too.
QByteArray engineFileBytes(const QStringList &lines);

// Replaces search.egs at path through a temporary file, so a failure leaves
// the previous file intact; fails with "Cannot create file \"<path>\". <reason>".
Result<void> saveEngineFile(const QString &path, const QStringList &lines);

} // namespace searchengines
