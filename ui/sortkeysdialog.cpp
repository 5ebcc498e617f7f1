/*
 * Builds a form of sort-key rows and reads it back as a list of SortKey. Each row is one widget
 * holding a label and three combo boxes, and m_keys lists the rows from top to bottom, which is
 * their order of precedence. At least one row stays between calls: the constructor adds it,
 * removeLastKey refuses to take it, and setKeys puts one back for an empty list.
 */
#include "ui/sortkeysdialog.h"

#include "language/languagetexts.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// texts is kept by reference and read again for each added row, so it must outlive the dialog.
SortKeysDialog::SortKeysDialog(const LanguageTexts &texts, QStringList columns, QWidget *parent)
    : QDialog(parent), m_texts(texts), m_columns(std::move(columns))
{
    setObjectName(QStringLiteral("SortKeysDialog"));
    setWindowTitle(texts.text(u"sortkeystitle"));
    m_rows = new QVBoxLayout;
    auto *add = new QPushButton(texts.text(u"sortkeyadd"), this);
    m_remove = new QPushButton(texts.text(u"sortkeyremove"), this);
    connect(add, &QPushButton::clicked, this, [this] { addKey(); });
    connect(m_remove, &QPushButton::clicked, this, &SortKeysDialog::removeLastKey);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *edit = new QHBoxLayout;
    edit->addWidget(add);
    edit->addWidget(m_remove);
    edit->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_rows);
    layout->addLayout(edit);
    layout->addStretch();
    layout->addWidget(buttons);
    // Comes last because addKey uses both m_rows and m_remove.
    addKey();
}

void SortKeysDialog::addKey(SortKey key)
{
    auto *box = new QWidget(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(m_texts.text(m_keys.empty() ? u"sortkeyfirst" : u"sortkeythen"), box);
    label->setTextFormat(Qt::PlainText);
    auto *column = new QComboBox(box);
    column->addItems(m_columns);
    // A column out of range lands on the nearest one: with 4 columns, 9 selects index 3 and -1
    // selects 0.
    column->setCurrentIndex(std::clamp(key.column, 0, static_cast<int>(m_columns.size()) - 1));
    auto *kind = new QComboBox(box);
    kind->addItems({m_texts.text(u"sortkindtext"), m_texts.text(u"sortkindnumber"), m_texts.text(u"sortkindnatural")});
    // The items above must stand in the order of SortKind's values, as keys() casts the index
    // straight back.
    kind->setCurrentIndex(static_cast<int>(key.kind));
    auto *direction = new QComboBox(box);
    direction->addItems({m_texts.text(u"sortascending"), m_texts.text(u"sortdescending")});
    direction->setCurrentIndex(key.descending ? 1 : 0);
    row->addWidget(label);
    row->addWidget(column, 1);
    row->addWidget(kind);
    row->addWidget(direction);
    m_rows->addWidget(box);
    m_keys.push_back({box, column, kind, direction});
    m_remove->setEnabled(m_keys.size() > 1);
}

void SortKeysDialog::removeLastKey()
{
    if (m_keys.size() <= 1)
        return;
    // Deleting the box also deletes its combo boxes and takes it out of the layout.
    delete m_keys.back().box;
    m_keys.pop_back();
    m_remove->setEnabled(m_keys.size() > 1);
}

void SortKeysDialog::setKeys(const std::vector<SortKey> &keys)
{
    while (m_keys.size() > 1)
        removeLastKey();
    // removeLastKey stops at one row, so the last goes by hand. With m_keys empty, the next addKey
    // gives its row the label for a first key.
    delete m_keys.back().box;
    m_keys.clear();
    if (keys.empty())
        addKey();
    for (const SortKey &key : keys)
        addKey(key);
}

std::vector<SortKey> SortKeysDialog::keys() const
{
    std::vector<SortKey> out;
    for (const KeyRow &row : m_keys) {
        out.push_back({row.column->currentIndex(), static_cast<SortKind>(row.kind->currentIndex()),
                       row.direction->currentIndex() == 1});
    }
    return out;
}
