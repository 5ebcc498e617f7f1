/*
 * Gives the captions of one menu or dialog distinct Alt keys where it can. assignMnemonics() works
 * in two passes: the first normalises every caption and records the keys already marked, the
 * second picks keys for the rest. Both share the set of taken keys, held in lower case.
 * normalised() has to run first, because mnemonicOf() and withoutMnemonic() then meet only real
 * marks and doubled "&".
 */
#include "language/mnemonics.h"

#include <QSet>

namespace language {

namespace {

constexpr QChar Mark = u'&';

// The caption with every "&" that marks nothing doubled, so that only a
// caption's own key is left as a mark.
QString normalised(QStringView caption)
{
    QString out;
    out.reserve(caption.size() + 2);
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption[i];
        if (c != Mark) {
            out.append(c);
        } else if (i + 1 < caption.size() && caption[i + 1] == Mark) {
            out.append(QStringLiteral("&&"));
            // Steps over the second "&" of the pair, which could otherwise pass for a mark before
            // the next letter.
            ++i;
        } else if (i + 1 < caption.size() && caption[i + 1].isLetterOrNumber()) {
            out.append(c);
        } else {
            out.append(QStringLiteral("&&"));
        }
    }
    return out;
}

// Keyboards of ideographic scripts type their characters through an input
// method, never with Alt.
bool takeable(QChar c)
{
    if (!c.isLetterOrNumber())
        return false;
    switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
        return false;
    default:
        return true;
    }
}

// The index in the shown text of the first free key, or -1.
qsizetype pickKey(const QString &shown, const QSet<QChar> &taken)
{
    // Pass 0 accepts only the start of a word, pass 1 any character. With S taken, "Save as..."
    // gives index 5, the "a" of "as", although the "a" at index 1 comes earlier.
    for (int pass = 0; pass < 2; ++pass) {
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const QChar c = shown[i];
            if (!takeable(c) || taken.contains(c.toLower()))
                continue;
            const bool wordStart = i == 0 || !shown[i - 1].isLetterOrNumber();
            if (pass == 1 || wordStart)
                return i;
        }
    }
    return -1;
}

} // namespace

QChar mnemonicOf(QStringView caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != Mark)
            continue;
        if (caption[i + 1] == Mark) {
            ++i;
            continue;
        }
        if (caption[i + 1].isLetterOrNumber())
            return caption[i + 1].toLower();
    }
    return {};
}

QString withoutMnemonic(QStringView caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == Mark && i + 1 < caption.size())
            ++i;
        else if (caption[i] == Mark)
            continue;
        out.append(caption[i]);
    }
    return out;
}

QList<QString> assignMnemonics(const QList<QString> &captions)
{
    QList<QString> result;
    result.reserve(captions.size());
    QSet<QChar> taken;
    // All marked keys are collected before any is given out, so an unmarked caption cannot take a
    // key that a later caption marks. Two captions that mark the same key both keep it.
    for (const QString &caption : captions) {
        result.append(normalised(caption));
        const QChar own = mnemonicOf(result.back());
        if (!own.isNull())
            taken.insert(own);
    }
    for (QString &caption : result) {
        if (!mnemonicOf(caption).isNull())
            continue;
        // Keys are picked in the shown text, where a literal "&" is a single character, so the
        // index below counts in shown and not in caption.
        const QString shown = withoutMnemonic(caption);
        if (shown.trimmed().isEmpty())
            continue;
        const qsizetype key = pickKey(shown, taken);
        if (key < 0) {
            // As desktops do for scripts without Latin letters: a free
            // letter in brackets after the caption.
            for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
                if (!taken.contains(QChar(letter).toLower())) {
                    taken.insert(QChar(letter).toLower());
                    caption += QStringLiteral(" (&") + QChar(letter) + u')';
                    break;
                }
            }
            continue;
        }
        taken.insert(shown[key].toLower());
        // The parts are doubled separately and the mark is put between them, or it would be
        // doubled too. "Cut & Paste" with C free becomes "&Cut && Paste".
        QString marked = shown.left(key);
        marked.replace(Mark, QStringLiteral("&&"));
        QString rest = shown.mid(key);
        rest.replace(Mark, QStringLiteral("&&"));
        caption = marked + Mark + rest;
    }
    return result;
}

} // namespace language
