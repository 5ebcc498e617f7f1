#pragma once

#include "table/savepreview.h"

#include <QDialog>
#include <QStringList>

class LanguageTexts;
class QLabel;
class QTableWidget;

// Review changes: what a save would write differently from the file on the
// disk, as a summary and a list of the rows it rewrites, adds and removes
// (old and new text). notes come first in the summary (why the comparison is
// with the file as it was read, say).
class ReviewChangesDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewChangesDialog)

public:
    // Columns of the list.
    enum Column { KindColumn, FileRowColumn, SaveRowColumn, OldTextColumn, NewTextColumn, ColumnCount };

    ReviewChangesDialog(const LanguageTexts &texts, const SavePreview &preview, const QStringList &notes,
                        QWidget *parent = nullptr);

    QString summary() const;
    QTableWidget *list() const { return m_list; }

private:
    QLabel *m_summary = nullptr;
    QTableWidget *m_list = nullptr;
};
