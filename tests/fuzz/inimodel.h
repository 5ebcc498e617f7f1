#pragma once

// An independent reading of the INI rules, for checking the INI reader and the
// readers built on it: lines end at CR, LF or CR LF; a line whose trimmed text
// starts with "[" and has a "]" after it opens a section named by what lies
// between the "[" and the last "]"; any other line with "=" is a key; names
// compare without regard to case and the first section and key of a name win;
// a value loses its surrounding blanks, then one pair of enclosing quotes, and
// is cut to 2047 characters.

#include "base/textcodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace inimodel {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

inline QByteArray trimmed(QByteArray b)
{
    while (!b.isEmpty() && isBlank(b.front()))
        b.remove(0, 1);
    while (!b.isEmpty() && isBlank(b.back()))
        b.chop(1);
    return b;
}

// What a value's bytes read as.
inline QString valueText(const QByteArray &raw)
{
    QByteArray v = trimmed(raw);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    QString text = textcodec::decodeCell(v);
    // 2047 characters; a surrogate pair is one.
    qsizetype units = 0;
    for (int chars = 0; chars < 2047 && units < text.size(); ++chars) {
        const bool pair = text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
        units += pair ? 2 : 1;
    }
    text.truncate(units);
    return text;
}

struct Key {
    QString name;
    QByteArray value;
};
struct Section {
    QString name;
    std::vector<Key> keys;
};

class Model
{
public:
    explicit Model(QByteArray text)
    {
        if (text.startsWith("\xEF\xBB\xBF"))
            text.remove(0, 3);
        Section *current = nullptr;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const bool end = i == text.size();
            if (!end && text[i] != '\r' && text[i] != '\n')
                continue;
            if (!end || start < i) {
                const QByteArray line = text.mid(start, i - start);
                const QByteArray t = trimmed(line);
                const qsizetype close = t.lastIndexOf(']');
                if (t.startsWith('[') && close > 0) {
                    m_sections.push_back({textcodec::decodeCell(trimmed(t.mid(1, close - 1))), {}});
                    current = &m_sections.back();
                } else if (const qsizetype eq = line.indexOf('='); eq >= 0 && current) {
                    current->keys.push_back({textcodec::decodeCell(trimmed(line.left(eq))), line.mid(eq + 1)});
                }
            }
            if (!end && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }

    const Section *section(const QString &name) const
    {
        for (const Section &s : m_sections)
            if (s.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
                return &s;
        return nullptr;
    }
    std::optional<QString> read(const QString &section, const QString &key) const
    {
        const Section *s = this->section(section);
        if (!s)
            return std::nullopt;
        for (const Key &k : s->keys)
            if (k.name.compare(key.trimmed(), Qt::CaseInsensitive) == 0)
                return valueText(k.value);
        return std::nullopt;
    }
    const std::vector<Section> &sections() const { return m_sections; }

private:
    std::vector<Section> m_sections;
};

} // namespace inimodel
