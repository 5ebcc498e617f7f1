#pragma once

#include "ui/prompter.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>

class QWidget;

// The program's message box: caption and text exactly as given, the text shown
// literally (it may hold a file name, a cell or a server's answer).
std::unique_ptr<QMessageBox> makeMessageBox(QWidget *parent, QMessageBox::Icon icon, const QString &caption,
                                            const QString &text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The program's answers: Qt's file, message, input and colour dialogs,
// modal over the given window.
class DialogPrompter final : public Prompter
{
public:
    explicit DialogPrompter(QWidget *parent);

    std::optional<FileChoice> openFileName(const QString &title, const QStringList &filters,
                                           int filterIndex) override;
    std::optional<FileChoice> saveFileName(const QString &title, const QStringList &filters,
                                           int filterIndex) override;
    bool question(const QString &caption, const QString &text) override;
    SaveChoice saveChanges(const QString &caption, const QString &text, const SaveButtons &buttons) override;
    bool informationQuestion(const QString &caption, const QString &text) override;
    void information(const QString &caption, const QString &text) override;
    void warning(const QString &caption, const QString &text) override;
    void error(const QString &caption, const QString &text) override;
    std::optional<QString> inputText(const QString &caption, const QString &prompt,
                                     const QString &initial) override;
    std::optional<QColor> color(const QColor &initial) override;
    bool printSetup(QPrinter &printer) override;
    int runDialog(QDialog &dialog) override;

private:
    QPointer<QWidget> m_parent;
};
