#pragma once

#include <QString>

#include <functional>

class Prompter;

// Before path is opened (or at start, for every file, when path is empty):
// for each earlier save of it that was cut short while the file was
// overwritten in place (base/interruptedwrites.h), asks question
// (its %s is the path): Yes puts back the content from before that save, No
// drops the kept copy. A failed restore or drop is shown through showError.
void offerInterruptedWrites(Prompter &prompter, const QString &caption, const QString &question,
                            const QString &path, const std::function<void(const QString &)> &showError);
