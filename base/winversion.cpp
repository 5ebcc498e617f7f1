/*
 * Asks Windows for its version and maps the platform, major and minor numbers to one small code;
 * the mapping itself makes no system call.
 */
#include "base/winversion.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

int winversionCode(unsigned platformId, unsigned major, unsigned minor, QByteArrayView csdVersion)
{
    constexpr unsigned Win32Windows = 1; // VER_PLATFORM_WIN32_WINDOWS
    constexpr unsigned Win32Nt = 2;      // VER_PLATFORM_WIN32_NT
    if (platformId == Win32Windows && major == 4) {
        if (minor == 0)
            return 0;
        // The size test guards index 1: " A" gives 2, an empty string 1.
        if (minor == 10)
            return csdVersion.size() > 1 && csdVersion[1] == 'A' ? 2 : 1;
        if (minor == 90)
            return 3;
    }
    if (platformId == Win32Nt) {
        if (major <= 4)
            return 4;
        if (major == 5 && minor == 0)
            return 5;
        if (major == 5 && minor == 1)
            return 6;
        if (major == 6)
            return 7;
    }
    // Unlisted versions end here, such as NT 5.2 or 10.0.
    return -1;
}

int winversion()
{
#ifdef Q_OS_WIN
    OSVERSIONINFOA info{};
    // GetVersionExA fails unless the size is set before the call.
    info.dwOSVersionInfoSize = sizeof(info); // 148
    if (!GetVersionExA(&info))
        return -1;
    return winversionCode(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion,
                          QByteArrayView(info.szCSDVersion));
#else
    return -1;
#endif
}
