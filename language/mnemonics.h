#pragma once

#include <QList>
#include <QString>

namespace language {

// Gives each caption of one menu level (or of one dialog) an Alt+letter key,
// in the markup Qt reads: "&x" marks the key, "&&" is a literal "&".
//
// A caption that already marks a letter keeps it. The others, in their
// order, take the first letter not yet taken that starts a word, else the
// first free letter anywhere in them; letters are compared without case. A
// caption with no free letter of its own gets a free one in brackets after
// it ("Sort (A)"); only when all of A..Z are taken is a caption left
// without a key. A lone "&" at the end
// of a caption is taken as a literal one. The result has one entry per
// caption, in the same order.
QList<QString> assignMnemonics(const QList<QString> &captions);

// The key a caption marks (lower case), or a null character when it marks none.
QChar mnemonicOf(QStringView caption);

// The caption as shown: the marks removed, "&&" as "&".
QString withoutMnemonic(QStringView caption);

} // namespace language
