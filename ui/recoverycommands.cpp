// The main window's side of the recovery journal: offering back what a
// program that ended without saving left.
#include "ui/Unit1.h"

#include "language/languagetexts.h"
#include "ui/prompter.h"
#include "ui/recoveryjournal.h"

#include <QFile>

bool TForm1::offerRecovery(const QString &file)
{
    for (const RecoveryJournal::LeftOver &left : RecoveryJournal::leftOvers()) {
        if (!file.isEmpty() && left.file != file)
            continue;
        const QString name = left.file.isEmpty() ? text(u"untitled") : left.file;
        const Prompter::SaveButtons buttons{text(u"recover"), text(u"discard"), text(u"later")};
        const Prompter::SaveChoice choice =
            m_prompter->saveChanges(Title.toString(), language::fillIn(text(u"recoverask"), name), buttons);
        if (choice == Prompter::SaveChoice::Cancel)
            continue;
        if (choice == Prompter::SaveChoice::DontSave) {
            QFile::remove(left.journal);
            continue;
        }
        if (!maySaveChanges())
            return false;
        const Result<RecoveryJournal::Recovered> recovered = RecoveryJournal::recover(*m_document, left.journal);
        if (!recovered) {
            showError(recovered.error());
            return false;
        }
        if (recovered->newerVersion) {
            m_prompter->warning(Title.toString(), language::fillIn(text(u"recovernewer"), name));
            continue;
        }
        if (recovered->fileChanged) {
            // The journal stays: the steps may still be wanted on that version.
            m_prompter->warning(Title.toString(), language::fillIn(text(u"recoverchanged"), name));
            continue;
        }
        // The header row as the steps were made.
        setChecked(u"Label1", m_document->grid().FixedRows() == 1);
        if (recovered->damaged || recovered->incomplete)
            m_prompter->warning(Title.toString(),
                                language::fillIn(text(u"recoverpartial"), QString::number(recovered->steps)));
        return true;
    }
    return false;
}
