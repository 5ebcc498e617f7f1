// Takes the picture of the main window that the package's AppStream entry
// shows: the window at a fixed size with a small sample table, with settings
// of its own, so that two builds give the same picture.
//
//   varnelo_screenshot SAMPLE.csv OUT.png

#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/documentmanager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("VARNELO_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    setupApplication();
    if (argc != 3) {
        std::fprintf(stderr, "usage: varnelo_screenshot SAMPLE.csv OUT.png\n");
        return 2;
    }
    // The status bar shows the file's path: one that is the same in every
    // checkout and build, taken in turns by builds that run at once.
    const QString folder = QStringLiteral("/tmp/varnelo-sample");
    const QString sample = folder + QStringLiteral("/prices.csv");
    QLockFile lock(folder + QStringLiteral(".lock"));
    lock.setStaleLockTime(60000);
    if (!lock.lock() || !QDir().mkpath(folder) || (QFile::remove(sample), false)
        || !QFile::copy(QString::fromLocal8Bit(argv[1]), sample)) {
        std::fprintf(stderr, "varnelo_screenshot: cannot copy %s to %s\n", argv[1], qPrintable(sample));
        return 1;
    }
    DocumentManager documents;
    TForm1 form(documents.newDocument());
    form.setCommandLine({sample});
    form.show();
    form.resize(800, 500);
    while (form.loadUnderWay())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    if (!form.grab().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "varnelo_screenshot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
