#pragma once

#include "fakeprompter.h"
#include "ui/Unit1.h"
#include "ui/documentmanager.h"
#include "ui/mnemonics.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// A main window with a scripted prompter, its program folder and its files in
// a temporary folder.
class FormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qputenv("VARNELO_HOME", dir.path().toLocal8Bit());
        form = newForm();
        auto fake = std::make_unique<FakePrompter>();
        prompter = fake.get();
        form->setPrompter(std::move(fake));
    }

    void TearDown() override { qunsetenv("VARNELO_HOME"); }

    void show()
    {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // A window on a new document of documents.
    std::unique_ptr<TForm1> newForm() { return std::make_unique<TForm1>(documents.newDocument()); }

    QString path(const QString &name) const { return dir.filePath(name); }

    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Open... answered with the file and the dialog entry.
    void open(const QString &file, int filterIndex = 1)
    {
        prompter->files.push_back({file, filterIndex});
        form->Open1Click();
    }

    StringGrid &grid() { return form->document().grid(); }

    QString cell(int col, int row) { return QString::fromUtf8(grid().Cells(col, row)); }

    QString panel(TForm1::StatusPanel which) const { return form->panelText(which); }

    QTemporaryDir dir;
    // Before the windows: they show its documents.
    DocumentManager documents;
    std::unique_ptr<TForm1> form;
    FakePrompter *prompter = nullptr;
};
