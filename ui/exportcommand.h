#pragma once

#include <QString>
#include <QStringList>

class LanguageTexts;
class Prompter;
class QWidget;
class StringGrid;
class TableDocument;
struct GridColors;

// File > Export: asks for a name and a format, settles the extension and the
// overwrite question, and writes the whole grid as Excel, HTML or XML.
class ExportCommand final
{
public:
    // Entries of the dialog, from 1, in the order the filters are listed.
    enum Entry { ExcelEntry = 1, HtmlEntry = 2, XmlEntry = 3 };

    // window parents the progress shown while a large table is written. EID
    // is the remembered entry of the dialog: preselected, and set to the
    // entry the user confirms.
    ExportCommand(QWidget *window, Prompter &prompter, const LanguageTexts &texts, const GridColors &colors,
                  int &EID);

    // The dialog opens in folder (or fallback while it is empty) and keeps
    // the chosen file's folder there; both must outlive the command.
    void rememberFolder(QString &folder, const QString &fallback)
    {
        m_folder = &folder;
        m_fallback = fallback;
    }

    void run(const TableDocument &document);

    QStringList filters() const;
    // The extension appended to a new name; empty for an unknown entry.
    static QString extension(int entry);

private:
    // The writer's message for the user, or an empty string on success.
    QString write(const TableDocument &document, int entry, const QString &path, qint64 *lossyCells);
    QString text(QStringView key) const;

    QWidget *m_window;
    Prompter &m_prompter;
    const LanguageTexts &m_texts;
    const GridColors &m_colors;
    int &m_EID;
    QString *m_folder = nullptr;
    QString m_fallback;
};
