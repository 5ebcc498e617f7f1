// Settings (settings.cfg, the colour commands, Save Settings when Exit) and
// languages (the Language menu and langtolang). Their menu items stay
// disabled until settingsCommandReady says otherwise.
#include "ui/Unit1.h"

bool TForm1::settingsCommandReady(QStringView /*name*/) const
{
    return false;
}

bool TForm1::readSettingsAtStart()
{
    return true;
}

void TForm1::writeSettingsAtClose() {}

void TForm1::applyLanguageAtShow()
{
    // The English texts until language files are read.
    applyTexts(state.Texts);
}

void TForm1::buildLanguageMenuAtFirstActivation() {}

void TForm1::Line11Click() {}

void TForm1::Line21Click() {}

void TForm1::Font1Click() {}

void TForm1::Deafult1Click() {}

void TForm1::saveexitClick() {}

void TForm1::English1Click() {}

void TForm1::menuitemsclick(QAction * /*item*/) {}

void TForm1::langtolang(const QString & /*name*/) {}
