// A language file read into the text table, checked key by key against the
// model of inimodel.h; and the small text rules around it.

#include "fuzzsupport.h"
#include "inimodel.h"
#include "language/languagefiles.h"
#include "language/languagetexts.h"
#include "language/texttable.h"

using fuzzsupport::Input;

FUZZ_TARGET
{
    Input in(data, size);
    const QString value = QString::fromUtf8(in.bytes(16));
    const QByteArray file = in.rest();

    LanguageTexts texts;
    texts.load(fuzzsupport::writeScratch(QStringLiteral("x.lng"), file));
    const inimodel::Model model(file);
    for (const language::TextEntry &entry : language::allTexts()) {
        const QString key = entry.key.toString();
        const QString expected = model.read(QStringLiteral("Language"), key).value_or(entry.english.toString());
        FUZZ_CHECK(texts.text(key) == expected);
        FUZZ_CHECK(texts.text(key.toUpper()) == expected);

        // "%s" takes the value once; text without it stays.
        const QString filled = language::fillIn(expected, value);
        const qsizetype at = expected.indexOf(u"%s");
        FUZZ_CHECK(at < 0 ? filled == expected
                          : filled == expected.left(at) + value + expected.mid(at + 2));
    }
    const QString caption = texts.searchEngineDialogCaption();
    FUZZ_CHECK(caption.startsWith(QStringLiteral("Varnelo - ")) && !caption.mid(10).contains(u'&'));
    int targets = 0;
    texts.forEachTarget([&](const language::TextTarget &, const QString &) { ++targets; });
    FUZZ_CHECK(targets > 0);

    // A name picks the items of that name, or none.
    QStringList names{QStringLiteral("English")};
    for (const auto &s : model.sections())
        for (const auto &k : s.keys)
            names << k.name;
    const QString name = value.isEmpty() ? names.back() : value;
    const language::LanguageChecks checks = language::languageChecks(names, name, -7);
    FUZZ_CHECK(checks.checked.size() == names.size());
    FUZZ_CHECK(checks.checked.count(true) == names.count(name));
    if (!names.contains(name))
        FUZZ_CHECK(checks.languageId == -7);
    else
        FUZZ_CHECK(checks.languageId >= 0 && checks.checked[checks.languageId]);
    return 0;
}
