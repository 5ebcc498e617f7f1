/*
 * Goes through the interrupted writes, those of one path or all of them, and lets the user's
 * answer to each decide between restoring and discarding it.
 */
#include "ui/interruptedsave.h"

#include "base/interruptedwrites.h"
#include "language/languagetexts.h"
#include "ui/prompter.h"

void offerInterruptedWrites(Prompter &prompter, const QString &caption, const QString &question,
                            const QString &path, const std::function<void(const QString &)> &showError)
{
    const auto writes = path.isEmpty() ? interruptedwrites::list() : interruptedwrites::listFor(path);
    for (const interruptedwrites::InterruptedWrite &write : writes) {
        const bool restore = prompter.question(caption, language::fillIn(question, write.target));
        const Result<void> done = restore ? interruptedwrites::restore(write) : interruptedwrites::discard(write);
        // A failure does not end the loop: the remaining writes are still asked about.
        if (!done)
            showError(done.error());
    }
}
