#pragma once

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>

class TableDocument;
struct GridColors;

// Paints a cell as the grid's drawing rules say: rows in the two alternating
// line colours, the header row in the window colour with black text, the cell
// that Find located in yellow and bold. Selected cells get the selection
// colour laid thinly over their row colour; the current cell keeps its row
// colour and gets a solid frame.
//
// Also sorts the keys while a cell is edited: cut, copy, paste, select all,
// undo and redo act on the editor's text; any other key that is the shortcut
// of a menu command reaches the command, not the editor.
class CellDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CellDelegate)

public:
    // document and colors must outlive the delegate; colors are read at each paint.
    CellDelegate(const TableDocument &document, const GridColors &colors, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    // A cell too long to edit in place opens read-only and is never written back.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // The in-place editor while a cell is being edited, else null.
    QWidget *currentEditor() const { return m_editor; }

    // The key sequences that win over the editor.
    void setPriorityShortcuts(const QList<QKeySequence> &shortcuts) { m_shortcuts = shortcuts; }

signals:
    // Enter (up: Shift+Enter) stored the editor's text and closed it.
    void editCommitted(bool up);

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    const TableDocument &m_document;
    const GridColors &m_colors;
    QList<QKeySequence> m_shortcuts;
    mutable QPointer<QWidget> m_editor;
};
