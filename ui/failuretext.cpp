/*
 * Rewords a failure by swapping the English reason at the end of its message for a translated one;
 * the text before it stays as it was.
 */
#include "ui/failuretext.h"

#include "base/fileio.h"
#include "language/languagetexts.h"

QString failureText(const LanguageTexts &texts, const Failure &failure)
{
    const QString english = fileio::refusalReason(failure.fault, failure.args);
    QString reason;
    switch (failure.fault) {
    case Fault::OutOfMemory:
        reason = texts.text(u"opennomemory");
        break;
    case Fault::MemoryShort:
        reason = language::fillIn(language::fillIn(texts.text(u"openmemoryshort"), failure.args.value(0)),
                                  failure.args.value(1));
        break;
    case Fault::TooManyLines:
        reason = texts.text(u"opentoomanylines");
        break;
    case Fault::Cancelled:
        reason = texts.text(u"opencancelled");
        break;
    case Fault::ChangedWhileSaved:
        reason = texts.text(u"savechangedondisk");
        break;
    default:
        break;
    }
    // With no translation, or a message that does not end in that English reason, the message is
    // returned unchanged, because chopping by length would cut unrelated text.
    if (reason.isEmpty() || english.isEmpty() || !failure.message.endsWith(english))
        return failure.message;
    return failure.message.chopped(english.size()) + reason;
}
