/*
 * Edits one grid row at a time through a fixed set of text fields, one for each column. load
 * copies the current row into the fields and marks them unmodified; commit compares the modified
 * ones with the grid and emits the differences. showRow and accept both commit before they go on.
 * The dialog reads the grid but does not write to it, so an edit reaches the table only through
 * whoever handles rowEdited.
 */
#include "ui/rowformdialog.h"

#include "base/textcodec.h"
#include "language/languagetexts.h"
#include "table/columnview.h"
#include "table/stringgrid.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

// texts and grid are kept by reference and must outlive the dialog. The index is clamped against
// m_rows, which is declared before m_index and so already filled: with 3 rows, 7 becomes 2. With
// no rows it is 0, and currentRow answers -1.
RowFormDialog::RowFormDialog(const LanguageTexts &texts, const StringGrid &grid, std::vector<int> rows, int index,
                             QWidget *parent)
    : QDialog(parent), m_texts(texts), m_grid(grid), m_rows(std::move(rows)),
      m_index(std::clamp(index, 0, std::max(0, static_cast<int>(m_rows.size()) - 1)))
{
    setObjectName(QStringLiteral("RowFormDialog"));
    setWindowTitle(texts.text(u"rowformtitle"));
    auto *form = new QWidget;
    auto *fields = new QFormLayout(form);
    fields->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // The position in m_names and m_fields is the grid's column number; load, commit and field()
    // rely on that.
    for (int c = 0; c < grid.ColCount(); ++c) {
        auto *name = new QLabel(form);
        name->setTextFormat(Qt::PlainText);
        auto *edit = new QPlainTextEdit(form);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Tab goes to the next field instead of typing a tab into the cell.
        edit->setTabChangesFocus(true);
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 12);
        name->setBuddy(edit);
        fields->addRow(name, edit);
        m_names.push_back(name);
        m_fields.push_back(edit);
    }
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // The scroll area takes ownership of form, which was made without a parent.
    scroll->setWidget(form);
    m_position = new QLabel(this);
    m_position->setTextFormat(Qt::PlainText);
    m_previous = new QPushButton(texts.text(u"rowformprevious"), this);
    m_next = new QPushButton(texts.text(u"rowformnext"), this);
    connect(m_previous, &QPushButton::clicked, this, [this] { showRow(m_index - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showRow(m_index + 1); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &RowFormDialog::accept);
    // Cancel drops the edits of the row on show; rows left earlier through Previous or Next have
    // already been handed over.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *moves = new QHBoxLayout;
    moves->addWidget(m_previous);
    moves->addWidget(m_next);
    moves->addStretch();
    moves->addWidget(m_position);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(moves);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    resize(480, 420);
    load();
}

QString RowFormDialog::fieldName(int col) const
{
    return m_names.at(static_cast<std::size_t>(col))->text();
}

QString RowFormDialog::positionText() const
{
    return m_position->text();
}

void RowFormDialog::showRow(int index)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()) || index == m_index)
        return;
    // Must come before m_index changes, because commit takes the row to write from it.
    commit();
    m_index = index;
    load();
}

void RowFormDialog::accept()
{
    commit();
    QDialog::accept();
}

void RowFormDialog::commit()
{
    const int row = currentRow();
    if (row < 0)
        return;
    std::vector<std::pair<int, QByteArray>> cells;
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        // Untouched fields are skipped before any comparison, since the way through the editor
        // need not give back the same bytes: a CR LF in a cell comes out of toPlainText as a
        // single line feed.
        if (!m_fields[c]->document()->isModified())
            continue;
        const QByteArray text = textcodec::encodeTyped(m_fields[c]->toPlainText());
        // A field that was changed and then typed back to the grid's text is not reported.
        if (m_grid.cellView(static_cast<int>(c), row) != text)
            cells.emplace_back(static_cast<int>(c), text);
    }
    if (!cells.empty())
        emit rowEdited(row, std::move(cells));
}

void RowFormDialog::load()
{
    const int row = currentRow();
    const bool header = m_grid.FixedRows() > 0;
    for (std::size_t c = 0; c < m_fields.size(); ++c) {
        const int col = static_cast<int>(c);
        // Row 0 supplies the titles when the grid has a fixed row. A title that is empty or only
        // blanks gives way to the column letters.
        const QString title = header ? textcodec::decodeCell(m_grid.cellView(col, 0)) : QString();
        m_names[c]->setText(title.trimmed().isEmpty() ? columnLetters(col) : title);
        m_fields[c]->setPlainText(row < 0 ? QString() : textcodec::decodeCell(m_grid.cellView(col, row)));
        // Makes the loaded text the baseline, so that commit sees only what is typed after this.
        m_fields[c]->document()->setModified(false);
    }
    const int count = static_cast<int>(m_rows.size());
    m_position->setText(language::fillIn(language::fillIn(m_texts.text(u"rowformof"), QString::number(m_index + 1)),
                                         QString::number(count)));
    // The buttons go grey at both ends, matching the indexes that showRow ignores.
    m_previous->setEnabled(m_index > 0);
    m_next->setEnabled(m_index + 1 < count);
}
