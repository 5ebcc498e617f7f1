/*
 * Lists the hits of a search in a sortable table and asks for a jump to the cell of a chosen row.
 * setResults() hands hits and matcher to the model, and a proxy sorts them, so a row of the view
 * must be mapped back before it indexes the hit list. Once marked out of date, the panel disables
 * the table and offers a refresh until new results or clear() arrive.
 */
#include "ui/findallpanel.h"

#include "language/languagetexts.h"
#include "table/columnview.h"
#include "table/stringgrid.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <unordered_map>

namespace {

enum Column { RowColumn, ColColumn, TextColumn, ColumnCount };
// Under this role rows and columns compare as numbers; as text, row 10 would sort before row 2.
constexpr int kSortRole = Qt::UserRole;

} // namespace

class FindAllPanel::Model final : public QAbstractTableModel
{
public:
    Model(const LanguageTexts &texts, QObject *parent) : QAbstractTableModel(parent), m_texts(texts) {}

    void reset(const StringGrid *grid, FindAllResult found, std::optional<CellMatcher> matcher)
    {
        beginResetModel();
        m_grid = grid;
        m_found = std::move(found);
        // Emptying and then emplacing needs only a copy constructor of CellMatcher, not
        // assignment.
        m_matcher.reset();
        if (matcher)
            m_matcher.emplace(*matcher);
        // The cache is keyed by position in the hit list, so texts kept from the previous search
        // would appear beside the wrong hits.
        m_context.clear();
        endResetModel();
    }

    const FindAllResult &found() const { return m_found; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_found.hits.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != kSortRole))
            return {};
        const CellHit &hit = m_found.hits[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
        case RowColumn:
            // Hits count rows from 0 and the user from 1: hit.row 4 is shown as 5 but sorts as 4.
            return role == kSortRole ? QVariant(hit.row) : QVariant(QString::number(hit.row + 1));
        case ColColumn:
            return role == kSortRole ? QVariant(hit.col) : QVariant(columnLetters(hit.col));
        case TextColumn:
            // Both roles get the same text, so sorting by this column builds the context of the
            // hits it compares, not just of those on screen.
            return context(index.row());
        }
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // The keys follow the order of Column, since section indexes them directly.
        static constexpr QStringView keys[] = {u"findallrow", u"findallcol", u"findalltext"};
        return m_texts.text(keys[section]);
    }

private:
    // Takes a line of the hit list, not of the sorted view, so cached texts stay right when the
    // user sorts differently. The text is read from the grid on first use and then kept until the
    // next reset().
    QString context(int line) const
    {
        auto it = m_context.find(line);
        if (it != m_context.end())
            return it->second;
        const CellHit &hit = m_found.hits[static_cast<std::size_t>(line)];
        QString text = m_grid && m_matcher ? matchContext(m_grid->cellView(hit.col, hit.row), *m_matcher) : QString();
        m_context.emplace(line, text);
        return text;
    }

    const LanguageTexts &m_texts;
    // Not owned: the grid must stay alive while its results are shown, until reset() replaces the
    // pointer.
    const StringGrid *m_grid = nullptr;
    FindAllResult m_found;
    std::optional<CellMatcher> m_matcher;
    // Texts around the matches shown so far.
    mutable std::unordered_map<int, QString> m_context;
};

FindAllPanel::FindAllPanel(const LanguageTexts &texts, QWidget *parent) : QWidget(parent), m_texts(texts)
{
    setObjectName(QStringLiteral("FindAllPanel"));
    m_model = new Model(texts, this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(kSortRole);
    m_view = new QTableView(this);
    m_view->setModel(m_sorted);
    m_view->setSortingEnabled(true);
    // Enabling sorting sorts at once; column -1 returns the proxy to the order of the hit list
    // until a header is clicked.
    m_view->sortByColumn(-1, Qt::AscendingOrder);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    m_note = new QLabel(texts.text(u"findalloutofdate"), this);
    m_note->setTextFormat(Qt::PlainText);
    m_note->hide();
    m_refresh = new QPushButton(texts.text(u"findallrefresh"), this);
    m_refresh->hide();
    connect(m_refresh, &QPushButton::clicked, this, &FindAllPanel::refreshWanted);
    connect(m_view, &QTableView::clicked, this, &FindAllPanel::choose);
    connect(m_view, &QTableView::activated, this, &FindAllPanel::choose);
    auto *line = new QHBoxLayout;
    line->addWidget(m_count);
    line->addWidget(m_note, 1);
    line->addWidget(m_refresh);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(line);
    layout->addWidget(m_view);
}

FindAllPanel::~FindAllPanel() = default;

void FindAllPanel::setResults(const StringGrid &grid, FindAllResult found, const CellMatcher &matcher)
{
    // Both figures are read before found is moved into the model.
    const std::int64_t count = found.count;
    const std::size_t listed = found.hits.size();
    // The same search made again keeps the place the user read at.
    const int scrolled = m_view->verticalScrollBar()->value();
    m_model->reset(&grid, std::move(found), matcher);
    m_view->verticalScrollBar()->setValue(scrolled);
    m_active = true;
    showUpToDate(true);
    // The list may hold fewer hits than were counted. With 5000 counted and 1000 listed, the text
    // is filled with 5000 first, then 1000.
    if (static_cast<std::size_t>(count) > listed) {
        m_count->setText(language::fillIn(language::fillIn(m_texts.text(u"findallfirst"), QString::number(count)),
                                          QString::number(listed)));
    } else {
        m_count->setText(language::fillIn(m_texts.text(u"findallcount"), QString::number(count)));
    }
}

void FindAllPanel::clear()
{
    m_model->reset(nullptr, {}, std::nullopt);
    m_count->clear();
    m_active = false;
    showUpToDate(true);
}

void FindAllPanel::setOutOfDate()
{
    // After clear() there are no results to go stale, so the note and the refresh button stay
    // hidden.
    if (m_active)
        showUpToDate(false);
}

void FindAllPanel::showUpToDate(bool upToDate)
{
    m_outOfDate = !upToDate;
    m_view->setEnabled(upToDate);
    m_note->setVisible(!upToDate);
    m_refresh->setVisible(!upToDate);
}

QString FindAllPanel::noteText() const
{
    // isHidden() reflects the note's own state, so the text is also returned while the panel
    // itself is not on screen.
    return m_note->isHidden() ? QString() : m_note->text();
}

QString FindAllPanel::countText() const
{
    return m_count->text();
}

CellHit FindAllPanel::hitAt(int line) const
{
    const QModelIndex source = m_sorted->mapToSource(m_sorted->index(line, 0));
    return m_model->found().hits[static_cast<std::size_t>(source.row())];
}

void FindAllPanel::choose(const QModelIndex &index)
{
    if (!index.isValid() || m_outOfDate)
        return;
    const CellHit hit = hitAt(index.row());
    emit goToCell(hit.col, hit.row);
}
