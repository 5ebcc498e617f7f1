#pragma once

#include "table/valuecounts.h"

#include <QDialog>

class LanguageTexts;
class QLabel;
class QLineEdit;
class QListWidget;

// Filter by value: the distinct values of the current column with their
// counts, each with a check box, and a search box that narrows the list.
// OK shows only the rows whose cell holds a checked value.
class ValueFilterDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ValueFilterDialog)

public:
    // counts as valueCounts gives them for the column (over the rows the
    // other filters show); current is the column's value filter (null: none,
    // every value checked).
    ValueFilterDialog(const LanguageTexts &texts, ValueCounts counts, int column, const ValueSelection *current,
                      QWidget *parent = nullptr);

    QLineEdit *searchEdit() const { return m_search; }
    QListWidget *valueList() const { return m_list; }
    QString moreText() const;

    // Checks or unchecks every value the search leaves in the list.
    void checkShown(bool checked);
    // Every value checked, none left unlisted: no filter on the column.
    bool selectsAll() const;
    ValueSelection selection() const;

private:
    void narrow(const QString &text);

    ValueCounts m_counts;
    int m_column;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_more = nullptr;
};
