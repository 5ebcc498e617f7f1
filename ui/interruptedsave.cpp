#include "ui/interruptedsave.h"

#include "base/interruptedwrites.h"
#include "language/languagetexts.h"
#include "ui/prompter.h"

void offerInterruptedWrites(Prompter &prompter, const QString &caption, const QString &question,
                            const QString &path, const std::function<void(const QString &)> &showError)
{
    for (const interruptedwrites::InterruptedWrite &write : interruptedwrites::listFor(path)) {
        const bool restore = prompter.question(caption, language::fillIn(question, write.target));
        const Result<void> done = restore ? interruptedwrites::restore(write) : interruptedwrites::discard(write);
        if (!done)
            showError(done.error());
    }
}
