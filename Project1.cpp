#include "ui/Unit1.h"
#include "ui/application.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setupApplication();

    TForm1 Form1;
    // All arguments together name one file (FormShow loads it).
    Form1.setCommandLine(QApplication::arguments().mid(1));
    Form1.show();
    return QApplication::exec();
}
