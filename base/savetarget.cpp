/*
 * Tries the typed name first and falls back to the name with the extension, checking for an
 * existing file each time.
 */
#include "base/savetarget.h"

#include "base/filenames.h"

#include <sys/stat.h>

namespace {

bool exists(const QString &name)
{
    struct stat st {};
    return filenames::stat(name, &st);
}

} // namespace

SaveTarget saveTarget(const QString &typedName, const QString &extension)
{
    if (exists(typedName))
        return {typedName, true};
    const QString withExtension = typedName + extension;
    return {withExtension, exists(withExtension)};
}
