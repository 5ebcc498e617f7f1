/*
 * Settles the path to write from a typed name and returns it, or nothing when the user declines to
 * overwrite.
 */
#include "ui/overwritequestion.h"

#include "base/savetarget.h"
#include "language/languagetexts.h"
#include "ui/prompter.h"

std::optional<QString> confirmSaveTarget(Prompter &prompter, const LanguageTexts &texts,
                                         const QString &caption, const QString &typedName,
                                         const QString &extension)
{
    const SaveTarget target = saveTarget(typedName, extension);
    // The prompter is called only when askOverwrite is set.
    if (target.askOverwrite
        && !prompter.question(caption, language::fillIn(texts.text(u"overwrite"), target.path)))
        return std::nullopt;
    return target.path;
}
