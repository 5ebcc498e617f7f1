#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/documentmanager.h"

#include "base/filenames.h"
#include "base/journalfile.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // Past a file-size limit (ulimit -f) a save fails with "File too large"
    // and the previous file stays, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Unsaved steps reach the disk before a terminating signal ends the program.
    JournalWriter::syncOnTermination();
    QApplication app(argc, argv);
    setupApplication();

    DocumentManager documents;
    TForm1 Form1(documents.newDocument());
    // All arguments together name one file (FormShow loads it).
    // The bytes of each argument (what Qt left of argv), so that a file name
    // that is not UTF-8 still names its file.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << filenames::decode(argv[i]);
    Form1.setCommandLine(arguments);
    Form1.show();
    return QApplication::exec();
}
