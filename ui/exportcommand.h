#pragma once

#include "base/result.h"

#include <QString>
#include <QStringList>

class Prompter;
class QWidget;
class StringGrid;
struct ExportFormat;
struct ExportReport;
struct FormGlobals;

// File > Export: asks for a name and a format, settles the extension and the
// overwrite question, and writes the whole grid in one of the export formats
// (whose table gives the dialog's entries, from 1, in its order).
class ExportCommand final
{
public:
    // window parents the progress shown while a large table is written.
    ExportCommand(QWidget *window, Prompter &prompter, FormGlobals &state);

    void run(const StringGrid &grid);

    QStringList filters() const;

private:
    Result<ExportReport> write(const StringGrid &grid, const ExportFormat &format, const QString &path);
    QString text(QStringView key) const;

    QWidget *m_window;
    Prompter &m_prompter;
    FormGlobals &m_state;
};
