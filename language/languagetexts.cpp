/*
 * Keeps the current texts in m_texts, one for each row of textTable() and at that row's position.
 * The constructor fills them with English, load() rebuilds them from an ini file, and
 * forEachTarget() pairs row i with m_texts[i], so both must stay in the same order.
 */
#include "language/languagetexts.h"

#include "base/inifile.h"
#include "language/languagefiles.h"

LanguageTexts::LanguageTexts()
{
    for (const language::TextEntry &entry : language::textTable())
        m_texts.push_back(entry.english.toString());
}

void LanguageTexts::load(const QString &path)
{
    const IniFile ini(path);
    const QStringView section = u"Language";
    // Without this a second load would append behind the old texts, and row i would still find its
    // earlier text.
    m_texts.clear();
    for (const language::TextEntry &entry : language::textTable())
        m_texts.push_back(ini.readString(section, entry.key, entry.english.toString()));
}

QString LanguageTexts::text(QStringView key) const
{
    const qsizetype index = language::textIndex(key);
    Q_ASSERT_X(index >= 0, "LanguageTexts::text", "unknown text key");
    return index >= 0 ? m_texts[size_t(index)] : QString();
}

QString LanguageTexts::searchEngineDialogCaption() const
{
    return QStringLiteral("Varnelo - ") + language::stripAccelerators(text(u"searchengines"));
}

void LanguageTexts::forEachTarget(
    const std::function<void(const language::TextTarget &, const QString &)> &f) const
{
    const auto table = language::textTable();
    for (size_t i = 0; i < table.size(); ++i) {
        for (const language::TextTarget &target : table[i].targets())
            f(target, m_texts[i]);
    }
}

LanguageTexts loadLanguage(const QString &path)
{
    LanguageTexts texts;
    texts.load(path);
    return texts;
}

QString language::fillIn(QString text, const QString &value)
{
    // Only the first mark is filled: "%s of %s rows" with "3" gives "3 of %s rows", ready for the
    // next call.
    const qsizetype at = text.indexOf(u"%s");
    return at < 0 ? text : text.replace(at, 2, value);
}
