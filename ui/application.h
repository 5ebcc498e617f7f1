#pragma once

#include <QString>

// The application's name. No display name is set: Qt would append it to
// every window title, and each caption is its own text exactly.
void setupApplication();

// Qt's own texts (standard buttons, the file, colour and print dialogs) in
// the language of locale ("de", "fr_CA"); an empty locale, or one Qt has no
// translation for, puts English back. True when a translation is in use.
bool useQtTranslation(const QString &locale);
