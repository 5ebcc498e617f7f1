#pragma once

#include "table/cellsearch.h"
#include "table/findall.h"

#include <QWidget>

#include <memory>
#include <optional>

class LanguageTexts;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class StringGrid;

// Find All: every match in a list of row, column and the cell's text around
// the match, with their count. The list sorts by any of them (a click on its
// header); a click or Enter on a match asks to go to its cell.
class FindAllPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FindAllPanel)

public:
    explicit FindAllPanel(const LanguageTexts &texts, QWidget *parent = nullptr);
    ~FindAllPanel() override;

    // Shows found (as findAllCells gave it for matcher on grid). The texts
    // around the matches are read from grid as they are shown, so the grid
    // must outlive the list or the next setResults.
    void setResults(const StringGrid &grid, FindAllResult found, const CellMatcher &matcher);
    void clear();
    // Whether the list shows a search (until clear()).
    bool hasResults() const { return m_active; }

    // The table changed since the list was made: its lines may name other
    // cells now. The list is greyed and goes nowhere, a note says why and
    // Refresh asks for the search again; setResults ends it.
    void setOutOfDate();
    bool isOutOfDate() const { return m_outOfDate; }
    QPushButton *refreshButton() const { return m_refresh; }

    QTableView *view() const { return m_view; }
    QString countText() const;
    QString noteText() const;
    // The match shown at a line of the list, as it is sorted now.
    CellHit hitAt(int line) const;

signals:
    // col and row (a document row) of the chosen match.
    void goToCell(int col, int row);
    // Refresh was pressed.
    void refreshWanted();

private:
    class Model;
    void choose(const QModelIndex &index);
    void showUpToDate(bool upToDate);

    const LanguageTexts &m_texts;
    Model *m_model = nullptr;
    QSortFilterProxyModel *m_sorted = nullptr;
    QTableView *m_view = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_note = nullptr;
    QPushButton *m_refresh = nullptr;
    bool m_active = false;
    bool m_outOfDate = false;
};
