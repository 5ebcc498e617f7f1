#pragma once

#include <QByteArray>
#include <QString>
#include <QUndoCommand>

#include <cstddef>
#include <vector>

class TableDocument;
enum class LineEnd;

// The undo steps of the table. Each is pushed through TableDocument::push,
// which runs redo() once; its text() is the language key of the step's name
// (stepsort, ...), which the window shows in the current language.
//
// What a step keeps is what it needs to go back, never a copy of the table:
// a cell edit its old and new text, a sort its row order, a removal the
// widths of the columns it hid. Every step puts the current cell back where
// it was when it is undone.
//
// A command that changes the table in a new way derives from TableStep,
// does the change in apply() and takes it back in revert().
class TableStep : public QUndoCommand
{
public:
    void redo() final;
    void undo() final;
    // The bytes of history the step keeps beyond its own object.
    virtual std::size_t historyBytes() const = 0;

protected:
    TableStep(TableDocument &document, QStringView textKey);
    virtual void apply() = 0;
    virtual void revert() = 0;

    TableDocument &m_document;

private:
    int m_col = 0;
    int m_row = 0;
};

// Sets any number of cells; undo writes back what each held before.
class SetCellsStep final : public TableStep
{
public:
    struct Cell {
        int col;
        int row;
        QByteArray text;
    };
    // The old texts are read from the document when the step is built.
    SetCellsStep(TableDocument &document, QStringView textKey, std::vector<Cell> cells);
    std::size_t historyBytes() const override;

private:
    void apply() override;
    void revert() override;

    std::vector<Cell> m_new;
    std::vector<QByteArray> m_old;
};

// Puts rows first.. into the order given (new row first+i holds old row
// first+order[i]); undo puts them back by the inverse order.
class PermuteRowsStep final : public TableStep
{
public:
    PermuteRowsStep(TableDocument &document, QStringView textKey, int first, std::vector<int> order);
    std::size_t historyBytes() const override { return m_order.capacity() * sizeof(int); }

private:
    void apply() override;
    void revert() override;

    int m_first;
    std::vector<int> m_order;
};

// Changes ColCount and RowCount. Cells outside the extent stay stored, so
// undo only restores the counts, the widths of the columns that went, and a
// header row that a lowered row count took away.
class ExtentStep final : public TableStep
{
public:
    ExtentStep(TableDocument &document, QStringView textKey, int cols, int rows);
    std::size_t historyBytes() const override { return m_removedWidths.capacity() * sizeof(int); }

private:
    void apply() override;
    void revert() override;

    int m_cols;
    int m_rows;
    int m_oldCols = 0;
    int m_oldRows = 0;
    int m_oldFixedRows = 0;
    std::vector<int> m_removedWidths;
};

// Delete Selected Line. Undo shifts the rows back down and writes the
// deleted row's visible cells again: it keeps one row of text.
class DeleteRowStep final : public TableStep
{
public:
    DeleteRowStep(TableDocument &document, QStringView textKey, int row);
    std::size_t historyBytes() const override;

private:
    void apply() override;
    void revert() override;

    int m_deleted;
    int m_oldRows = 0;
    std::vector<QByteArray> m_texts;
};

// Sets the line end of lines the next save writes anew; undo gives back the
// one before. A change of the file's format, not of the table, but a change
// all the same: it marks the document modified until it is saved.
class LineEndStep final : public QUndoCommand
{
public:
    LineEndStep(TableDocument &document, LineEnd lineEnd, QStringView textKey);
    void redo() override;
    void undo() override;

private:
    TableDocument &m_document;
    LineEnd m_new;
    LineEnd m_old;
};
