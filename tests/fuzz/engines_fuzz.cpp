// The engine list: its file read and written back, the menu built from it,
// and the address built for a cell.

#include "base/textcodec.h"
#include "fuzzsupport.h"
#include "online/searchengines.h"

#include <QUrl>

#include <cctype>

using fuzzsupport::Input;
using namespace searchengines;

namespace {

// Plain ASCII ranges, so the locale has no say. The '?' that toLatin1 puts in for characters
// outside Latin-1 is refused too.
bool unreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

} // namespace

// The input is cut in a fixed order: a length byte and up to 64 bytes of cell, one byte giving an
// index from -2 to 37, then the engine file. The index can thus fall outside the menu at either
// end.
FUZZ_TARGET
{
    Input in(data, size);
    const QByteArray cell = in.bytes(64);
    const int index = in.below(40) - 2;
    const QByteArray file = in.rest();

    const QStringList lines = parseEngineFile(file);
    for (const QString &line : lines)
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'));
    FUZZ_CHECK(parseEngineFile(engineFileBytes(lines)) == lines);

    const QList<MenuItem> items = menuItems(lines);
    int lastTag = 0;
    for (const MenuItem &item : items) {
        // Tags are line numbers counted from 1 and must rise, with gaps allowed. This check has to
        // precede lines[item.tag - 1], which relies on the range.
        FUZZ_CHECK(item.tag > lastTag && item.tag <= lines.size());
        lastTag = item.tag;
        const QString &line = lines[item.tag - 1];
        const std::optional<QString> url = searchUrlForLine(lines, item.tag);
        if (item.kind == ItemKind::Separator) {
            FUZZ_CHECK(line.isEmpty() && !url);
            continue;
        }
        FUZZ_CHECK(line.startsWith(item.caption + u'|'));
        FUZZ_CHECK(url && url->contains(QStringLiteral("://")));
        FUZZ_CHECK(url->endsWith(line.mid(item.caption.size() + 1)));

        const CheckMarks marks = checkMarksFor(items, item.tag);
        FUZZ_CHECK(marks.checked.count(true) == 1 && marks.engineIndex && items[*marks.engineIndex].tag == item.tag);

        // The name as a caption, accelerators taken out again, is the name.
        QString shown = menuCaption(item.caption);
        // Doubled ampersands go first, so one still left would be a single accelerator mark.
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        FUZZ_CHECK(!shown.contains(u'&'));
        if (const std::optional<QString> byName = searchUrlFor(item.caption, lines))
            FUZZ_CHECK(byName->contains(QStringLiteral("://")));
    }
    for (int tag = 0; tag <= lines.size() + 1; ++tag) {
        // The loop also tries 0 and size + 1, the tags just outside the list.
        bool isItem = false;
        for (const MenuItem &item : items)
            isItem |= item.tag == tag && item.kind == ItemKind::Engine;
        if (!isItem)
            FUZZ_CHECK(!searchUrlForLine(lines, tag));
    }
    const std::optional<int> chosen = selectEngine(items, index);
    if (chosen)
        FUZZ_CHECK(*chosen == index && items[index].kind == ItemKind::Engine);
    else
        FUZZ_CHECK(index < 0 || index >= items.size() || items[index].kind != ItemKind::Engine);

    // The cell is one query value: only unreserved characters and escapes
    // follow the prefix, and they decode to the cell's text.
    const QString prefix = lines.isEmpty() ? QStringLiteral("http://e/?q=") : lines.front();
    const QString address = searchAddress(prefix, cell);
    if (prefix.isEmpty() || cell.isEmpty()) {
        FUZZ_CHECK(address.isEmpty());
    } else {
        FUZZ_CHECK(address.startsWith(prefix));
        const QByteArray tail = address.mid(prefix.size()).toLatin1();
        for (qsizetype i = 0; i < tail.size(); ++i) {
            if (tail[i] == '%') {
                // For "%41" at i = 0 the last digit is at 2, below the size of 3; a cut-off escape
                // fails here.
                FUZZ_CHECK(i + 2 < tail.size() && isxdigit(uchar(tail[i + 1])) && isxdigit(uchar(tail[i + 2])));
                i += 2;
            } else {
                FUZZ_CHECK(unreserved(tail[i]));
            }
        }
        // The escapes are decoded as UTF-8, so a lone byte E9, read as Windows-1252, must appear
        // as %C3%A9.
        FUZZ_CHECK(QUrl::fromPercentEncoding(tail) == textcodec::decodeCell(cell));
    }
    return 0;
}
