#pragma once

#include "table/stringgrid.h"
#include "ui/undocommands.h"

#include <QByteArray>

#include <cstddef>
#include <vector>

// The undo steps of the range commands. Rows and columns come and go by
// moving row and column numbers in the store (StringGrid::Removed keeps what
// went), so none of these copies the cells of the table.

// Writes a packed block of cells (columns col..col+cols-1 of rows, row by
// row; a block without texts empties them); undo writes back what they
// held. Pastes, clears, Fill down, Fill series and the parts of a split and
// a join use it.
class SetPackedBlockStep final : public TableStep
{
public:
    SetPackedBlockStep(TableDocument &document, QStringView textKey, int col, int cols, std::vector<int> rows,
                       StringGrid::PackedCells texts);
    std::size_t historyBytes() const override;

private:
    void apply() override;
    void revert() override;

    int m_col;
    int m_cols;
    std::vector<int> m_rows;
    StringGrid::PackedCells m_new;
    StringGrid::PackedCells m_old;
};

// Inserts count empty rows before row at.
class InsertRowsStep final : public TableStep
{
public:
    InsertRowsStep(TableDocument &document, QStringView textKey, int at, int count);
    std::size_t historyBytes() const override { return 0; }

private:
    void apply() override;
    void revert() override;

    int m_at;
    int m_count;
};

// Removes the given rows (ascending, any gaps).
class RemoveRowsStep final : public TableStep
{
public:
    RemoveRowsStep(TableDocument &document, QStringView textKey, std::vector<int> rows);
    std::size_t historyBytes() const override;

private:
    void apply() override;
    void revert() override;

    std::vector<int> m_rows;
    int m_oldFixedRows = 0;
    // One entry a run of neighbouring rows, from the last run to the first.
    std::vector<std::pair<int, StringGrid::Removed>> m_removed;
};

// Inserts count empty columns before column at.
class InsertColsStep final : public TableStep
{
public:
    InsertColsStep(TableDocument &document, QStringView textKey, int at, int count);
    std::size_t historyBytes() const override { return 0; }

private:
    void apply() override;
    void revert() override;

    int m_at;
    int m_count;
};

// Removes columns first..first+count-1 with their widths.
class RemoveColsStep final : public TableStep
{
public:
    RemoveColsStep(TableDocument &document, QStringView textKey, int first, int count);
    std::size_t historyBytes() const override;

private:
    void apply() override;
    void revert() override;

    int m_first;
    int m_count;
    StringGrid::Removed m_removed;
};
