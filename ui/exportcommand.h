#pragma once

#include "base/result.h"

#include <QString>
#include <QStringList>

class LanguageTexts;
class Prompter;
class QWidget;
class StringGrid;
class TableDocument;
struct ExportFormat;
struct ExportReport;
struct GridColors;

// File > Export: asks for a name and a format, settles the extension and the
// overwrite question, and writes the whole grid in one of the export formats
// (whose table gives the dialog's entries, from 1, in its order).
class ExportCommand final
{
public:
    // window parents the progress shown while a large table is written. EID
    // is the remembered entry of the dialog: preselected, and set to the
    // entry the user confirms.
    ExportCommand(QWidget *window, Prompter &prompter, const LanguageTexts &texts, const GridColors &colors,
                  int &EID);

    void run(const TableDocument &document);

    QStringList filters() const;

private:
    Result<ExportReport> write(const TableDocument &document, const ExportFormat &format, const QString &path);
    QString text(QStringView key) const;

    QWidget *m_window;
    Prompter &m_prompter;
    const LanguageTexts &m_texts;
    const GridColors &m_colors;
    int &m_EID;
};
