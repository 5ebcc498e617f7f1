#pragma once

#include "table/cellcollator.h"
#include "table/rowfilter.h"
#include "table/sortgrid.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

class QWidget;
class TableDocument;

// The orders the Edit menu sorts by: Column is the documented order of
// "Sort by selected col", the others those of the Sort submenu.
enum class SortOrder { Column, TextAsc, TextDesc, NumberAsc, NumberDesc, NaturalAsc, NaturalDesc };
// The row filter commands of the Edit menu.
enum class FilterCommand { Rows, Clear };

// The commands that act on one document, handed the document they act on:
// the window keeps one of these and points it at the document it shows, so
// that another document means another pointer. Long steps run with the
// window's progress dialog; rows are view rows where the user points and
// document rows inside the document.
class DocumentActions final
{
public:
    // text gives a language key's text in the current language.
    DocumentActions(QWidget *window, std::function<QString(QStringView)> text);

    // The comparison Sort, Find and the filter share.
    const CellCollator &collator() const { return m_collator; }

    void setDocument(TableDocument *document) { m_document = document; }
    TableDocument &document() const { return *m_document; }

    // The rows below the header row in order by the current column; one undo
    // step, none when nothing moves.
    void sort(SortOrder order);
    // The caption key of an order (its menu item's).
    static QStringView sortCaptionKey(SortOrder order);
    // The kind and direction an order sorts by.
    static SortOptions sortOptions(SortOrder order);

    // Columns and rows at the end of the table.
    void addColumns(int delta);
    void addRows(int delta);

    void undo();
    void redo();

    // Keeps the rows whose cell in criteria.column matches; false (nothing
    // changes) for an invalid pattern.
    bool filter(const RowFilter::Criteria &criteria);
    void clearFilter();

    // Find: the first visible cell, column by column and top to bottom,
    // whose whole text equals text under the shared collation; the cell
    // becomes current and is marked. False when there is none.
    bool findFirst(const QString &text);

private:
    void run(const QString &title, const QString &label, const std::function<void()> &work);

    QWidget *m_window;
    CellCollator m_collator;
    std::function<QString(QStringView)> m_text;
    TableDocument *m_document = nullptr;
};
