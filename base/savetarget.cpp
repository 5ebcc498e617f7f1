#include "base/savetarget.h"

#include <QFileInfo>

SaveTarget saveTarget(const QString &typedName, const QString &extension)
{
    if (QFileInfo::exists(typedName))
        return {typedName, true};
    const QString withExtension = typedName + extension;
    return {withExtension, QFileInfo::exists(withExtension)};
}
