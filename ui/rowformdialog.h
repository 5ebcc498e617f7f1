#pragma once

#include <QByteArray>
#include <QDialog>

#include <utility>
#include <vector>

class LanguageTexts;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class StringGrid;

// Row as a form: one row of the table as a vertical list of its header
// (the header row's text, else the column letter) and its value, each
// editable, long values wrapped. Previous and Next go through the rows
// given (the rows the user sees); leaving a row with edits, or OK, hands
// them over as rowEdited, which the caller turns into one undo step.
class RowFormDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowFormDialog)

public:
    // rows: document rows in view order; index: the one shown first.
    RowFormDialog(const LanguageTexts &texts, const StringGrid &grid, std::vector<int> rows, int index,
                  QWidget *parent = nullptr);

    int currentRow() const { return m_rows.empty() ? -1 : m_rows[static_cast<std::size_t>(m_index)]; }
    QPlainTextEdit *field(int col) const { return m_fields.at(static_cast<std::size_t>(col)); }
    QString fieldName(int col) const;
    QString positionText() const;
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }

    // Hands over the edits and shows the row at index.
    void showRow(int index);
    void accept() override;

signals:
    // The edited cells of row: (column, new text) pairs.
    void rowEdited(int row, std::vector<std::pair<int, QByteArray>> cells);

private:
    void commit();
    void load();

    const LanguageTexts &m_texts;
    const StringGrid &m_grid;
    std::vector<int> m_rows;
    int m_index = 0;
    std::vector<QPlainTextEdit *> m_fields;
    std::vector<QLabel *> m_names;
    QLabel *m_position = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
};
