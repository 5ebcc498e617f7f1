#pragma once

#include <QString>

// Save as, Export and Screenshot share one naming rule: the name is taken as
// typed when a file of that name exists, otherwise the format's extension is
// appended; whenever the result exists, the overwrite question names it.
struct SaveTarget {
    QString path;
    bool askOverwrite = false;
};

SaveTarget saveTarget(const QString &typedName, const QString &extension);
