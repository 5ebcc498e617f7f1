#pragma once

#include <QString>

// The program folder, with its trailing '/': where settings.cfg, the lang
// folder, search.egs and downloaded versions live. The environment variable
// VARNELO_HOME names it when set and not empty (tests, and installs whose
// executable folder is not writable); otherwise it is the executable's folder,
// which needs a QCoreApplication.
QString programFolder();
