#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class LanguageTexts;
class Prompter;
class QWidget;

// File > Screenshot: a picture of the window's outer bounds, saved as JPEG or
// BMP under a name the user chooses.
class Screenshot final
{
public:
    // Entries of the dialog, from 1.
    enum Entry { JpegEntry = 1, BmpEntry = 2 };

    Screenshot(Prompter &prompter, const LanguageTexts &texts);

    // The screen under the window's frame; where the platform refuses screen
    // grabs, the window's own rendering on a canvas of the frame's size.
    static QImage captureWindow(QWidget &window);

    // Asks for the name and the format and writes picture there.
    void save(const QImage &picture);
    // As ExportCommand::rememberFolder.
    void rememberFolder(QString &folder, const QString &fallback)
    {
        m_folder = &folder;
        m_fallback = fallback;
    }

    QStringList filters() const;
    // The file's bytes in the entry's format; empty when encoding failed.
    static QByteArray encode(const QImage &picture, int entry);

private:
    Prompter &m_prompter;
    const LanguageTexts &m_texts;
    QString *m_folder = nullptr;
    QString m_fallback;
};
