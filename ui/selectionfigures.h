#pragma once

#include "table/selectionstats.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class GridView;
class QLabel;
class QStatusBar;
class QTimer;
class TableDocument;

// The status bar's figures of a selection of more than one cell: Count, Sum
// and Average of the cells that hold numbers, and Min and Max when the bar
// has room. A large selection is read in slices between the window's
// events, so a keystroke never waits for the figures; a new selection or a
// change of the table starts them again.
class SelectionFigures final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectionFigures)

public:
    // text gives a language key's text. grid and document must outlive this.
    SelectionFigures(GridView *grid, const TableDocument &document, QStatusBar *statusBar,
                     std::function<QString(QStringView)> text);

    QLabel *label() const { return m_label; }
    // Whether the figures of the current selection are all counted.
    bool done() const { return !m_dirty && (!m_area.isValid() || m_next > m_area.bottom()); }
    const SelectionStats &stats() const { return m_stats; }
    // Shows the texts again (the language changed).
    void refresh();

private:
    void restart();
    void selectionMoved();
    void countSlice();
    void show();

    GridView *m_grid;
    const TableDocument &m_document;
    QStatusBar *m_statusBar;
    std::function<QString(QStringView)> m_text;
    QLabel *m_label = nullptr;
    QTimer *m_slices = nullptr;
    QRect m_area;
    int m_next = 0;
    // The selection or the table changed since the count began.
    bool m_dirty = false;
    SelectionStats m_stats;
};
