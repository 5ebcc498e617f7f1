/*
 * Fills a list with one check box per counted value and turns the boxes back into a set of raw
 * cell values. Each item carries its index into m_counts.top, which ties the shown text to the
 * bytes behind it, so that container must keep its order after the constructor. Searching only
 * hides items: their check states stay, and selection() and selectsAll() read hidden items too.
 * The two check buttons change visible items alone.
 */
#include "ui/valuefilterdialog.h"

#include "base/textcodec.h"
#include "language/languagetexts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <string_view>
#include <unordered_set>

namespace {

constexpr int kValueRole = Qt::UserRole;

} // namespace

ValueFilterDialog::ValueFilterDialog(const LanguageTexts &texts, ValueCounts counts, int column,
                                     const ValueSelection *current, QWidget *parent)
    : QDialog(parent), m_counts(std::move(counts)), m_column(column)
{
    setObjectName(QStringLiteral("ValueFilterDialog"));
    setWindowTitle(texts.text(u"valuefiltertitle"));
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(texts.text(u"valuesearch"));
    m_search->setClearButtonEnabled(true);
    m_list = new QListWidget(this);
    m_list->setUniformItemSizes(true);
    // The views borrow the bytes in current->values, so current need only stay alive until the
    // constructor ends.
    std::unordered_set<std::string_view> checked;
    if (current) {
        for (const QByteArray &v : current->values)
            checked.insert(std::string_view(v.constData(), static_cast<std::size_t>(v.size())));
    }
    const QString empty = texts.text(u"valueempty");
    // A value in current that is missing from m_counts.top gets no item, so selection() drops it.
    for (std::size_t i = 0; i < m_counts.top.size(); ++i) {
        const ValueCount &v = m_counts.top[i];
        const QString shown = v.value.isEmpty() ? empty : textcodec::decodeCell(v.value);
        auto *item = new QListWidgetItem(shown + QStringLiteral("  (") + QString::number(v.count) + QLatin1Char(')'), m_list);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        const bool on = !current
                        || checked.contains(std::string_view(v.value.constData(), static_cast<std::size_t>(v.value.size())));
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        // The index leads back to the exact bytes, which the label cannot: it holds decoded text
        // or the wording for an empty cell, plus a count.
        item->setData(kValueRole, static_cast<qulonglong>(i));
    }
    m_more = new QLabel(this);
    m_more->setTextFormat(Qt::PlainText);
    m_more->setWordWrap(true);
    if (m_counts.otherValues > 0) {
        // The inner call fills in the number of values and the outer one the number of rows, in
        // that order.
        m_more->setText(language::fillIn(language::fillIn(texts.text(u"valuesmore"), QString::number(m_counts.otherValues)),
                                         QString::number(m_counts.otherRows)));
    } else {
        m_more->hide();
    }
    auto *all = new QPushButton(texts.text(u"valuecheckall"), this);
    auto *none = new QPushButton(texts.text(u"valuechecknone"), this);
    connect(all, &QPushButton::clicked, this, [this] { checkShown(true); });
    connect(none, &QPushButton::clicked, this, [this] { checkShown(false); });
    connect(m_search, &QLineEdit::textChanged, this, &ValueFilterDialog::narrow);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *checks = new QHBoxLayout;
    checks->addWidget(all);
    checks->addWidget(none);
    checks->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addLayout(checks);
    layout->addWidget(m_list);
    layout->addWidget(m_more);
    layout->addWidget(buttons);
}

QString ValueFilterDialog::moreText() const
{
    return m_more->text();
}

void ValueFilterDialog::narrow(const QString &text)
{
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        const ValueCount &v = m_counts.top[item->data(kValueRole).toULongLong()];
        // Matches the decoded value without regard to case, not the label, so the count beside it
        // is not searched. An empty search shows every item again.
        item->setHidden(!text.isEmpty() && !textcodec::decodeCell(v.value).contains(text, Qt::CaseInsensitive));
    }
}

void ValueFilterDialog::checkShown(bool checked)
{
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        if (!item->isHidden())
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

bool ValueFilterDialog::selectsAll() const
{
    // Values beyond the list have no box to check, so even a fully checked list still leaves them
    // out.
    if (m_counts.otherValues > 0)
        return false;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->checkState() != Qt::Checked)
            return false;
    }
    // An empty list with nothing left over also counts as all checked.
    return true;
}

ValueSelection ValueFilterDialog::selection() const
{
    ValueSelection selection{m_column, {}};
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem *item = m_list->item(i);
        if (item->checkState() == Qt::Checked)
            selection.values.push_back(m_counts.top[item->data(kValueRole).toULongLong()].value);
    }
    return selection;
}
