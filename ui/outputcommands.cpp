// Export, screenshot and printing. Their menu items and buttons stay disabled
// until outputCommandReady says otherwise.
#include "ui/Unit1.h"

bool TForm1::outputCommandReady(QStringView /*name*/) const
{
    return false;
}

void TForm1::Export1Click() {}

void TForm1::Screenshot1Click() {}

void TForm1::Print1Click() {}
