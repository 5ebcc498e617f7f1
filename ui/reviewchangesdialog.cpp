/*
 * Turns a save preview into a summary text and a table once, in the constructor; nothing is worked
 * out again later. The summary starts with the caller's notes and then takes one of three forms:
 * no file yet, nothing changes, or the format changes followed by row counts. The preview's row
 * lists then pass through addRow in the order rewritten, added, removed. Rows that were counted
 * but not listed appear as a number in the summary, so the totals and the table can be reconciled.
 */
#include "ui/reviewchangesdialog.h"

#include "base/textcodec.h"
#include "language/languagetexts.h"
#include "table/csvdialect.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString separatorText(char separator)
{
    return csvdialect::statusText(separator);
}

// Both texts go in with one arg call, which replaces the markers in a single pass, so a "%2"
// inside from stays as it is.
QString change(const QString &from, const QString &to)
{
    return QStringLiteral("%1 \u2192 %2").arg(from, to);
}

// One line of the list; texts are shown as plain text, line breaks in cells as they are.
void addRow(QTableWidget &list, const QString &kind, const SavePreview::Row &row)
{
    const int at = list.rowCount();
    list.insertRow(at);
    // Row numbers are counted from 0 in the preview and shown from 1, so 0 becomes "1". A negative
    // number means the row has no place on that side, and its cell stays blank.
    const auto number = [](std::int64_t n) { return n < 0 ? QString() : QString::number(n + 1); };
    const QString texts[] = {kind, number(row.fileRow), number(row.saveRow), textcodec::decodeCell(row.oldText),
                             textcodec::decodeCell(row.newText)};
    // texts must keep the order of the Column enum, because c indexes both the array and the
    // table's columns.
    for (int c = 0; c < ReviewChangesDialog::ColumnCount; ++c) {
        auto *item = new QTableWidgetItem(texts[c]);
        // Without Qt::ItemIsEditable the cell can be selected but not typed into.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (c == ReviewChangesDialog::FileRowColumn || c == ReviewChangesDialog::SaveRowColumn)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        list.setItem(at, c, item);
    }
}

} // namespace

ReviewChangesDialog::ReviewChangesDialog(const LanguageTexts &texts, const SavePreview &preview,
                                         const QStringList &notes, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ReviewChangesDialog"));
    setWindowTitle(texts.text(u"reviewtitle"));
    const auto line = [&](QStringView key, std::uint64_t n) {
        return language::fillIn(texts.text(key), QString::number(n));
    };
    QStringList lines = notes;
    if (!preview.hasFile) {
        lines << texts.text(u"reviewnofile") << line(u"reviewadded", preview.added);
    } else if (preview.changesNothing()) {
        lines << texts.text(u"reviewnothing") << line(u"reviewunchanged", preview.unchanged);
    } else {
        // The format lines come only for what differs, while the four row counts are given even
        // when they are zero. Moved rows get a line only when there are some.
        if (preview.separatorChanges())
            lines << language::fillIn(texts.text(u"reviewseparator"),
                                      change(separatorText(preview.fileFormat.separator),
                                             separatorText(preview.saveFormat.separator)));
        if (preview.encodingChanges())
            lines << language::fillIn(texts.text(u"reviewencoding"),
                                      change(textencoding::displayName(preview.fileFormat.encoding),
                                             textencoding::displayName(preview.saveFormat.encoding)));
        if (preview.lineEndChanges())
            lines << language::fillIn(texts.text(u"reviewlineend"), change(lineEndName(preview.fileFormat.lineEnd),
                                                                             lineEndName(preview.saveFormat.lineEnd)));
        lines << line(u"reviewunchanged", preview.unchanged) << line(u"reviewrewritten", preview.rewritten)
              << line(u"reviewadded", preview.added) << line(u"reviewremoved", preview.removed);
        if (preview.moved > 0)
            lines << line(u"reviewmoved", preview.moved);
    }
    // Each list may hold fewer rows than its count says. With 1000 rewritten and 200 of them
    // listed, 5 added and all listed, and none removed, this gives 800. The arithmetic is
    // unsigned, so it relies on no list being longer than its count.
    const std::uint64_t unlisted = preview.rewritten - preview.rewrittenRows.size() + preview.added
        - preview.addedRows.size() + preview.removed - preview.removedRows.size();
    if (unlisted > 0)
        lines << line(u"reviewmore", unlisted);

    m_summary = new QLabel(lines.join(QLatin1Char('\n')), this);
    // Notes and language texts are shown literally; the label would otherwise guess whether they
    // are rich text.
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_list = new QTableWidget(0, ColumnCount, this);
    m_list->setHorizontalHeaderLabels({texts.text(u"reviewkind"), texts.text(u"reviewfilerow"),
                                       texts.text(u"reviewsaverow"), texts.text(u"reviewold"),
                                       texts.text(u"reviewnew")});
    m_list->verticalHeader()->hide();
    m_list->setWordWrap(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->horizontalHeader()->setStretchLastSection(true);
    // addRow fills a row cell by cell at a fixed index. With sorting on, the table could move the
    // row after one setItem and the remaining cells would land in another row.
    m_list->setSortingEnabled(false);
    const QString rewritten = texts.text(u"reviewkindrewritten");
    const QString lineEnd = texts.text(u"reviewkindlineend");
    for (const SavePreview::Row &row : preview.rewrittenRows)
        addRow(*m_list, row.lineEndOnly ? lineEnd : rewritten, row);
    const QString added = texts.text(u"reviewkindadded");
    for (const SavePreview::Row &row : preview.addedRows)
        addRow(*m_list, added, row);
    const QString removed = texts.text(u"reviewkindremoved");
    for (const SavePreview::Row &row : preview.removedRows)
        addRow(*m_list, removed, row);
    // The widths are measured from the cell contents, so this has to follow the last addRow.
    m_list->resizeColumnsToContents();
    m_list->setVisible(m_list->rowCount() > 0);

    // The Close button has the reject role, so clicking it emits rejected and not accepted.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(760, m_list->rowCount() > 0 ? 480 : 160);
}

QString ReviewChangesDialog::summary() const
{
    return m_summary->text();
}
