#pragma once

#include <QByteArrayView>

// The code of the running Windows version; only 7 (NT 6.x) disables the
// association command. -1 on any system other than Windows.
int winversion();

// The code for what GetVersionExA reports (platform id 1 = WIN32_WINDOWS,
// 2 = WIN32_NT); kept apart so that the table can be tested anywhere.
int winversionCode(unsigned platformId, unsigned major, unsigned minor, QByteArrayView csdVersion);
