#include "ui/celldelegate.h"

#include "table/stringgrid.h"
#include "ui/cellpreview.h"
#include "ui/formglobals.h"
#include "ui/gridmodel.h"
#include "ui/qtcolor.h"
#include "ui/tabledocument.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <iterator>

namespace {

// Offsets of the text from the cell's top-left corner: the found cell is
// written one pixel further up and left than every other cell.
constexpr int TextOffset = 2;
constexpr int FoundTextOffset = 1;

// Cut, copy, paste, select all, undo, redo and deleting of the editor's text.
bool isTextEditingKey(const QKeySequence &pressed)
{
    static const QKeySequence keys[] = {
        QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_C),
        QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::CTRL | Qt::Key_A),
        QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
        QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace),
    };
    return std::find(std::begin(keys), std::end(keys), pressed) != std::end(keys);
}

void writeText(QPainter *painter, const QRect &cell, int offset, const QString &text)
{
    const QRect box(cell.left() + offset, cell.top() + offset, cell.width() - offset,
                    cell.height() - offset);
    painter->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// Fills the cell and writes its text (what the grid's TextRect does). A
// selected cell gets the selection colour laid thinly over its fill, so
// both row colours stay apart and the user's font colour stays readable on
// whatever line colours were chosen.
void textRect(QPainter *painter, const QRect &cell, const QColor &brush, const QColor &pen,
              const QString &text, const QColor &selection = {})
{
    painter->fillRect(cell, brush);
    if (selection.isValid())
        painter->fillRect(cell, selection);
    painter->setPen(pen);
    writeText(painter, cell, TextOffset, text);
}

// The shown row (which sets the line colour) and the document row of an
// index. The header-row view's model holds the first row only.
struct RowOf {
    int shown;
    int document;
};

RowOf rowOf(const QModelIndex &index, const TableDocument &document)
{
    if (const auto *model = qobject_cast<const GridModel *>(index.model()))
        return {model->firstRow() + index.row(), model->documentRow(index.row())};
    return {index.row(), document.rowFilter().documentRow(index.row())};
}

constexpr int SelectionAlpha = 80;
constexpr int CurrentFrameWidth = 2;

} // namespace

CellDelegate::CellDelegate(const TableDocument &document, const GridColors &colors, QObject *parent)
    : QStyledItemDelegate(parent), m_document(document), m_colors(colors)
{
}

void CellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const int ACol = index.column();
    const RowOf row = rowOf(index, m_document);
    const int ARow = row.shown;
    const QRect &Rect = option.rect;
    const QPalette &palette = option.palette;
    const QString text = index.data(Qt::DisplayRole).toString();
    const StringGrid &grid = m_document.grid();

    painter->save();
    painter->setClipRect(Rect);
    painter->setFont(option.font);

    // The frame the grid draws after each fill is in the fill's own colour,
    // so the fill alone gives the same pixels.
    const TColor rowColor = ARow % 2 ? m_colors.Line2Color : m_colors.Line1Color;
    // The current cell keeps its own look inside a range, as in spreadsheets;
    // its frame marks it.
    const bool current = ACol == grid.Col() && row.document == grid.Row();
    QColor selection;
    if ((option.state & QStyle::State_Selected) && !current) {
        selection = palette.color(QPalette::Active, QPalette::Highlight);
        selection.setAlpha(SelectionAlpha);
    }
    textRect(painter, Rect, toQColor(rowColor, palette), toQColor(m_colors.FontColor, palette), text, selection);

    if (grid.FixedRows() == 1 && ARow == 0)
        textRect(painter, Rect, toQColor(colors::clBtnFace, palette), Qt::black, text);

    if (m_document.Found() && current) {
        painter->fillRect(Rect, toQColor(colors::clYellow, palette));
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(toQColor(m_colors.FontColor, palette));
        writeText(painter, Rect, FoundTextOffset, text);
    }

    if (grid.FixedRows() == 1 && ARow == 0) {
        // The raised edge that the grid gives its fixed cells after the
        // cell's own drawing.
        painter->setPen(palette.color(QPalette::Light));
        painter->drawLine(Rect.topLeft(), Rect.topRight());
        painter->drawLine(Rect.topLeft(), Rect.bottomLeft());
        painter->setPen(palette.color(QPalette::Mid));
        painter->drawLine(Rect.bottomLeft(), Rect.bottomRight());
        painter->drawLine(Rect.topRight(), Rect.bottomRight());
    }

    // The grid's focus mark is a dotted outline. A style's own focus frame
    // may tint the whole cell, which would wash over the row colours and the
    // found cell's yellow.
    if (option.state & QStyle::State_HasFocus) {
        QPen dotted(palette.color(QPalette::WindowText), 1, Qt::DotLine);
        painter->setPen(dotted);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(Rect.adjusted(0, 0, -1, -1));
    }
    // The current cell stands out of a selected range by a solid frame in
    // the selection colour, whether or not the grid has the focus.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    if (current && view && view->selectionMode() != QAbstractItemView::NoSelection) {
        QPen frame(palette.color(QPalette::Active, QPalette::Highlight), CurrentFrameWidth);
        frame.setJoinStyle(Qt::MiterJoin);
        painter->setPen(frame);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(Rect.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

QWidget *CellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    m_editor = QStyledItemDelegate::createEditor(parent, option, index);
    return m_editor;
}

void CellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    QStyledItemDelegate::setEditorData(editor, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        const StringGrid &grid = m_document.grid();
        line->setReadOnly(cellpreview::tooLongToEdit(grid.cellView(index.column(), rowOf(index, m_document).document)));
    }
}

void CellDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *line = qobject_cast<QLineEdit *>(editor); line && line->isReadOnly())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool CellDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        if (event->type() == QEvent::ShortcutOverride) {
            // The text keys are the editor's, as in every text field, even
            // where a menu command has the same key.
            if (isTextEditingKey(pressed)) {
                event->accept();
                return true;
            }
            // A line edit claims Shift+Del, Ctrl+Insert and the like for
            // itself; leaving the override unaccepted lets the menu have them.
            if (m_shortcuts.contains(pressed)) {
                event->ignore();
                return true;
            }
        } else if (auto *edit = qobject_cast<QLineEdit *>(object);
                   edit && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                   && (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier) {
            const bool up = key->modifiers() & Qt::ShiftModifier;
            emit commitData(edit);
            emit closeEditor(edit, QAbstractItemDelegate::NoHint);
            emit editCommitted(up);
            return true;
        } else if (auto *edit = qobject_cast<QLineEdit *>(object)) {
            // Undo and redo of the typing by the same keys on every desktop.
            if (pressed == QKeySequence(Qt::CTRL | Qt::Key_Z)) {
                edit->undo();
                return true;
            }
            if (pressed == QKeySequence(Qt::CTRL | Qt::Key_Y) || pressed == QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)) {
                edit->redo();
                return true;
            }
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
