#include "ui/overwritequestion.h"

#include "base/savetarget.h"
#include "language/languagetexts.h"
#include "ui/prompter.h"

QString fillIn(QString message, const QString &value)
{
    const qsizetype at = message.indexOf(QLatin1String("%s"));
    return at < 0 ? message : message.replace(at, 2, value);
}

std::optional<QString> confirmSaveTarget(Prompter &prompter, const LanguageTexts &texts,
                                         const QString &caption, const QString &typedName,
                                         const QString &extension)
{
    const SaveTarget target = saveTarget(typedName, extension);
    if (target.askOverwrite
        && !prompter.question(caption, fillIn(texts.text(u"overwrite"), target.path)))
        return std::nullopt;
    return target.path;
}
