#pragma once

#include "table/multisort.h"

#include <QDialog>
#include <QStringList>

#include <vector>

class LanguageTexts;
class QComboBox;
class QPushButton;
class QVBoxLayout;

// Sort on several columns: a list of sort keys, each a column, an order
// (text, number or natural) and a direction; the first key decides, the
// next break its ties.
class SortKeysDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SortKeysDialog)

public:
    // columns: the name shown for each column (header text or letter).
    SortKeysDialog(const LanguageTexts &texts, QStringList columns, QWidget *parent = nullptr);

    void setKeys(const std::vector<SortKey> &keys);
    std::vector<SortKey> keys() const;
    void addKey(SortKey key = {});
    void removeLastKey();
    int keyCount() const { return static_cast<int>(m_keys.size()); }

private:
    struct KeyRow {
        QWidget *box;
        QComboBox *column;
        QComboBox *kind;
        QComboBox *direction;
    };
    const LanguageTexts &m_texts;
    QStringList m_columns;
    std::vector<KeyRow> m_keys;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_remove = nullptr;
};
