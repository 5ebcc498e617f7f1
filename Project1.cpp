#include "ui/Unit1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(TForm1::Title.toString());
    QApplication::setApplicationDisplayName(TForm1::Title.toString());

    TForm1 Form1;
    // All arguments together name one file (FormShow loads it).
    Form1.setCommandLine(QApplication::arguments().mid(1));
    Form1.show();
    return QApplication::exec();
}
