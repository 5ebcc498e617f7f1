// Search engines and online search, the update check, the .csv association,
// the About box and the contact links. Their menu items and buttons stay
// disabled until onlineCommandReady says otherwise.
#include "ui/Unit1.h"

bool TForm1::onlineCommandReady(QStringView /*name*/) const
{
    return false;
}

void TForm1::prepareOnlineAtStart() {}

void TForm1::buildEngineMenuAtFirstActivation() {}

void TForm1::Searchonline1Click() {}

void TForm1::SearchEngines1Click() {}

void TForm1::SearchItemsclick(QAction * /*item*/) {}

void TForm1::Checkversion1Click() {}

void TForm1::Associatedcsvfiles1Click() {}

void TForm1::About1Click() {}

void TForm1::Homepage1Click() {}

void TForm1::Email1Click() {}
