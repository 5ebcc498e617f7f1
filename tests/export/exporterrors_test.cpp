/*
 * Checks how export failures reach the caller: the XML, HTML and XLS exporters get a path in a
 * directory that does not exist, and ChunkWriter is driven over a device whose writes return -1.
 */
#include "export/chunkwriter.h"
#include "export/htmlexport.h"
#include "export/xlsexport.h"
#include "export/xmlexport.h"

#include "exporttestsupport.h"
#include "table/stringgrid.h"

#include <QIODevice>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace exporttest;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(ExportErrors, TargetThatCannotBeCreatedIsReportedByName)
{
    QTemporaryDir dir;
    StringGrid grid;
    fill(grid, 2, 2, {"a"});
    const QString path = dir.filePath(u"missing/out"_s);
    // The exporters' result types differ, so each lambda reduces its own to the error text and one
    // loop can check them.
    const std::function<QString()> exporters[] = {
        [&] { return gridtoxml(grid, path).error(); },
        [&] { return gridtohtml(grid, path, {}).error(); },
        [&] { return gridtoxls(grid, path).error(); },
    };
    for (const auto &exportTo : exporters) {
        const QString error = exportTo();
        EXPECT_TRUE(error.startsWith(u"Cannot create file \""_s + path + u"\". "_s))
            << error.toStdString();
    }
}

// A device whose writes fail, like a full disk.
class FailingDevice final : public QIODevice
{
public:
    // The device must be open for writing, or QIODevice::write() would fail before it reached
    // writeData().
    FailingDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64) override { return -1; }
};

TEST(ExportErrors, FailedWriteIsStreamWriteError)
{
    FailingDevice device;
    ChunkWriter writer(device, 16);
    // These 23 bytes exceed the 16 given to the writer, so flushIfFull() has to write and meets
    // the failure.
    writer.append("more than sixteen bytes");
    EXPECT_FALSE(writer.flushIfFull());
    const Result<void> finished = writer.finish();
    EXPECT_FALSE(finished.ok());
    EXPECT_EQ(finished.error(), u"Stream write error"_s);
}

} // namespace
