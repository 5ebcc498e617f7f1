#include "table/cellsearch.h"

#include "base/cores.h"
#include "base/textcodec.h"
#include "table/parsedtable.h"
#include "table/rowfilter.h"
#include "table/rowscan.h"
#include "table/stringgrid.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace {

bool isPrintable(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

bool isPrintableAscii(QByteArrayView text)
{
    for (char c : text) {
        if (!isPrintable(c))
            return false;
    }
    return true;
}

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Case-insensitive search of a lowered ASCII needle in bytes. ASCII bytes
// stand for the same characters in UTF-8 and in Windows-1252, so this holds
// for every cell.
qsizetype indexOfFolded(QByteArrayView hay, QByteArrayView folded, qsizetype from = 0)
{
    const qsizetype n = folded.size();
    if (n == 0)
        return from <= hay.size() ? from : -1;
    const char first = folded[0];
    const char upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
    for (qsizetype i = from; i + n <= hay.size(); ++i) {
        const char c = hay[i];
        if (c != first && c != upper)
            continue;
        qsizetype k = 1;
        while (k < n && foldAscii(hay[i + k]) == folded[k])
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

// Every character whose case folding is not itself, by what it folds to
// (sorted): with those that fold to themselves, the characters that a
// case-insensitive search takes for one another.
const std::vector<std::pair<char32_t, char32_t>> &foldedFrom()
{
    static const std::vector<std::pair<char32_t, char32_t>> table = [] {
        std::vector<std::pair<char32_t, char32_t>> out;
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            const char32_t folded = QChar::toCaseFolded(cp);
            if (folded != cp)
                out.emplace_back(folded, cp);
        }
        std::sort(out.begin(), out.end());
        return out;
    }();
    return table;
}

// The byte forms a cell holds where it holds a character that folds as cp
// does: each such character in UTF-8 and, where it has one, its
// Windows-1252 byte.
std::vector<QByteArray> foldForms(char32_t cp)
{
    const char32_t folded = QChar::toCaseFolded(cp);
    std::vector<char32_t> same{folded};
    const auto &table = foldedFrom();
    for (auto it = std::lower_bound(table.begin(), table.end(), std::make_pair(folded, char32_t(0)));
         it != table.end() && it->first == folded; ++it)
        same.push_back(it->second);
    std::vector<QByteArray> forms;
    for (const char32_t c : same) {
        forms.push_back(QString::fromUcs4(&c, 1).toUtf8());
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            if (textcodec::cp1252ToUnicode(static_cast<unsigned char>(b)) == c)
                forms.push_back(QByteArray(1, static_cast<char>(b)));
        }
    }
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

// Runs work(from, to, part) over [0, n) on two threads when n is large.
template<typename Work>
void splitRows(int n, Work work)
{
    constexpr int kParallelFrom = 20000;
    if (n < kParallelFrom || usableCores() < 2) {
        work(0, n, 0);
        return;
    }
    const int mid = n / 2;
    std::thread second([&] { work(mid, n, 1); });
    work(0, mid, 0);
    second.join();
}

// UTF-8 bytes one UTF-16 unit of a valid UTF-8 text came from (a surrogate
// pair counts 2 + 2).
int utf8Length(char16_t unit)
{
    if (unit < 0x80)
        return 1;
    if (unit < 0x800)
        return 2;
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return 2;
    return 3;
}

// Inserts a pattern's groups into a replacement text.
QString expandGroups(const QString &replacement, const QRegularExpressionMatch &match)
{
    QString out;
    out.reserve(replacement.size());
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement[i];
        if ((c == u'\\' || c == u'$') && i + 1 < replacement.size()) {
            const QChar next = replacement[i + 1];
            if (next == c) {
                out += c;
                ++i;
                continue;
            }
            if (next.isDigit() && next.unicode() < 0x80) {
                int group = next.digitValue();
                qsizetype used = 1;
                if (i + 2 < replacement.size() && replacement[i + 2].unicode() < 0x80 && replacement[i + 2].isDigit()
                    && group * 10 + replacement[i + 2].digitValue() <= match.lastCapturedIndex()) {
                    group = group * 10 + replacement[i + 2].digitValue();
                    used = 2;
                }
                out += match.captured(group);
                i += used;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

CellMatcher::CellMatcher(const QString &text, SearchOptions options, const CellCollator &collator)
    : m_text(text), m_options(options), m_collator(collator)
{
    m_bytes = textcodec::encodeTyped(text);
    m_ascii = textcodec::isAscii(m_bytes);
    if (m_ascii) {
        m_folded = m_bytes;
        for (char &c : m_folded)
            c = foldAscii(c);
    }
    if (options.regex) {
        m_mode = Mode::Pattern;
        const QString pattern = options.wholeCell ? QStringLiteral("\\A(?:%1)\\z").arg(text) : text;
        QRegularExpression::PatternOptions flags = QRegularExpression::UseUnicodePropertiesOption;
        if (!options.matchCase)
            flags |= QRegularExpression::CaseInsensitiveOption;
        m_regex = QRegularExpression(pattern, flags);
        m_valid = m_regex.isValid();
        if (!m_valid)
            m_error = QRegularExpression(text).errorString();
    } else if (!options.wholeCell) {
        m_mode = Mode::Contains;
        const auto ascii = [](const QByteArray &form) { return uchar(form[0]) < 0x80; };
        if (m_ascii && !options.matchCase) {
            for (const char c : m_folded) {
                for (QByteArray &form : foldForms(static_cast<unsigned char>(c))) {
                    if (!ascii(form))
                        m_foldTraps.push_back(std::move(form));
                }
            }
        } else if (!options.matchCase) {
            m_asciiForms = true;
            // The character of the text with the fewest forms, preferring
            // one beyond ASCII: its bytes are the rarer.
            const auto beyond = [&](const std::vector<QByteArray> &forms) {
                return std::none_of(forms.begin(), forms.end(), ascii);
            };
            for (const char32_t cp : text.toUcs4()) {
                std::vector<QByteArray> forms = foldForms(cp);
                m_asciiForms = m_asciiForms && !beyond(forms);
                if (m_anchors.empty() || beyond(forms) > beyond(m_anchors)
                    || (beyond(forms) == beyond(m_anchors) && forms.size() < m_anchors.size()))
                    m_anchors = std::move(forms);
            }
        }
    } else {
        m_mode = options.matchCase ? Mode::ExactWhole : Mode::CollateWhole;
    }
    // Printable ASCII compares as plain case-insensitive text in most
    // locales; the collator says whether this is one of them.
    m_fastCollate = m_mode == Mode::CollateWhole && isPrintableAscii(m_bytes) && !m_bytes.isEmpty()
        && m_collator.asciiFastEquals();
    if (m_mode == Mode::CollateWhole) {
        constexpr std::size_t kLeadWeights = 32;
        m_collator.textWeights(m_bytes, kLeadWeights, m_weights, &m_allWeights);
        m_useWeights = m_allWeights || !m_weights.empty();
    }
}

CellMatcher::CellMatcher(const CellMatcher &other)
    : m_text(other.m_text), m_options(other.m_options), m_collator(other.m_collator), m_mode(other.m_mode),
      m_bytes(other.m_bytes), m_folded(other.m_folded), m_anchors(other.m_anchors), m_foldTraps(other.m_foldTraps),
      m_asciiForms(other.m_asciiForms), m_ascii(other.m_ascii), m_fastCollate(other.m_fastCollate),
      m_weights(other.m_weights), m_allWeights(other.m_allWeights), m_useWeights(other.m_useWeights),
      m_valid(other.m_valid), m_error(other.m_error)
{
    // A pattern of its own, so that two threads never share one.
    if (m_mode == Mode::Pattern)
        m_regex = QRegularExpression(other.m_regex.pattern(), other.m_regex.patternOptions());
}

bool CellMatcher::collatorEquals(QByteArrayView cell) const
{
    if (cell.size() > kAnswerBytes)
        return m_collator.equals(cell, m_bytes);
    if (!m_answers)
        m_answers = std::make_unique<Answer[]>(kAnswers);
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : cell)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    Answer &slot = m_answers[(hash ^ (hash >> 29)) % kAnswers];
    if (slot.length == cell.size() && std::memcmp(slot.bytes, cell.data(), static_cast<std::size_t>(cell.size())) == 0)
        return slot.equal;
    slot.equal = m_collator.equals(cell, m_bytes);
    slot.length = static_cast<std::uint8_t>(cell.size());
    std::memcpy(slot.bytes, cell.data(), static_cast<std::size_t>(cell.size()));
    return slot.equal;
}

const CellMatcher::CharWeights &CellMatcher::weightsOf(char32_t cp) const
{
    if (!m_charWeights)
        m_charWeights = std::make_unique<CharWeights[]>(std::size_t(1) << kCharWeightBits);
    CharWeights &slot = m_charWeights[(static_cast<std::uint32_t>(cp) * 0x9E3779B1u) >> (32 - kCharWeightBits)];
    if (slot.cp != cp) {
        slot.cp = cp;
        slot.count = m_collator.characterWeights(cp, slot.weights);
    }
    return slot;
}

bool CellMatcher::readingDiffers(QByteArrayView cell, bool utf8) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(cell.data());
    const auto *const end = p + cell.size();
    std::size_t k = 0; // weights of the text met so far
    // A few characters decide nearly every cell.
    for (int chars = 0; chars < 16; ++chars) {
        if (p == end) // the cell's weights end here
            return k != m_weights.size() || !m_allWeights;
        char32_t cp = *p;
        if (cp < 0x80 || !utf8) {
            cp = textcodec::cp1252ToUnicode(*p);
            ++p;
        } else if (cp >= 0xC2 && cp < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            // Two bytes, the most common in text beyond ASCII, decoded here.
            cp = ((cp & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (cp >= 0xE0 && cp < 0xF0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            cp = ((cp & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
                return true; // not UTF-8
            p += 3;
        } else {
            const int length = textcodec::utf8SequenceLength(p, end);
            if (length == 0)
                return true; // not UTF-8: this reading does not apply
            static constexpr unsigned char kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
            cp = *p & kLeadMask[length];
            for (int i = 1; i < length; ++i)
                cp = (cp << 6) | (p[i] & 0x3F);
            p += length;
        }
        const CharWeights &found = weightsOf(cp);
        if (found.count < 0)
            return false;
        for (int i = 0; i < found.count; ++i, ++k) {
            if (k == m_weights.size())
                return m_allWeights;
            if (found.weights[i] != m_weights[k])
                return true;
        }
    }
    return false;
}

bool CellMatcher::firstDiffers(char32_t cp) const
{
    const CharWeights &found = weightsOf(cp);
    return found.count > 0 && (m_weights.empty() ? m_allWeights : found.weights[0] != m_weights[0]);
}

CellMatcher::First CellMatcher::firstOfPair(unsigned char b0, unsigned char b1) const
{
    // Printable ASCII is the same character in both readings, and where it
    // collates as plain text its case-folded byte decides.
    if (m_fastCollate && isPrintable(static_cast<char>(b0)))
        return foldAscii(static_cast<char>(b0)) != m_folded[0] ? First::Differs : First::Open;
    if (!firstDiffers(textcodec::cp1252ToUnicode(b0)))
        return First::Open;
    if (b0 < 0x80)
        return First::Differs; // the same character either way
    if (b0 >= 0xC2 && b0 < 0xE0) {
        if ((b1 & 0xC0) != 0x80)
            return First::Differs; // no UTF-8
        return firstDiffers(((b0 & 0x1F) << 6) | (b1 & 0x3F)) ? First::Differs : First::Open;
    }
    if (b0 >= 0xE0 && b0 < 0xF0 && (b1 & 0xC0) == 0x80)
        return First::Longer;
    // A longer character is for the whole walk; other bytes start none.
    return b0 >= 0xE0 && b0 <= 0xF4 ? First::Open : First::Differs;
}

CellMatcher::First CellMatcher::firstOfTriple(char32_t cp) const
{
    // Overlong or a surrogate: no UTF-8, and the other reading differs.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
        return First::Differs;
    return firstDiffers(cp) ? First::Differs : First::Open;
}

bool CellMatcher::firstBytesDiffer(QByteArrayView cell) const
{
    const First *pairs = m_pairs.get();
    if (!pairs)
        return firstBytesSettle(cell);
    // An empty cell asks as a NUL would, which has no weights and decides nothing.
    const unsigned b0 = cell.size() > 0 ? static_cast<unsigned char>(cell[0]) : 0;
    const unsigned b1 = cell.size() > 1 ? static_cast<unsigned char>(cell[1]) : 0;
    // ASCII by the byte; a byte beyond it by the six bits of a continuation
    // byte after it, or by itself before any other byte. Worked out without
    // a jump: cells that start with ASCII and those that do not come mixed.
    const std::size_t beyond = std::size_t(0) - (b0 >> 7);
    const std::size_t joined = std::size_t(0) - std::size_t((b1 & 0xC0) == 0x80);
    const std::size_t pair = 0x80 + ((b0 & 0x7F) << 6 | (b1 & 0x3F));
    const std::size_t lone = 0x80 + (0x80 << 6) + (b0 & 0x7F);
    const First verdict = pairs[(b0 & ~beyond) | (((pair & joined) | (lone & ~joined)) & beyond)];
    if (verdict == First::Differs)
        return true;
    if (verdict == First::Open)
        return false;
    return firstBytesSettle(cell);
}

bool CellMatcher::firstBytesSettle(QByteArrayView cell) const
{
    if (!m_pairs)
        m_pairs = std::make_unique<First[]>(kPairs);
    const unsigned b0 = cell.size() > 0 ? static_cast<unsigned char>(cell[0]) : 0;
    const unsigned b1 = cell.size() > 1 ? static_cast<unsigned char>(cell[1]) : 0;
    const bool continued = (b1 & 0xC0) == 0x80;
    const std::size_t at = b0 < 0x80 ? b0
        : continued               ? 0x80 + ((b0 - 0x80) << 6 | (b1 & 0x3F))
                                  : 0x80 + (0x80 << 6) + (b0 - 0x80);
    First &verdict = m_pairs[at];
    if (verdict == First::Unknown)
        verdict = firstOfPair(static_cast<unsigned char>(b0), continued ? static_cast<unsigned char>(b1) : 0);
    if (verdict != First::Longer)
        return verdict == First::Differs;
    // A character of three bytes (most of Asia's scripts) by all its bits.
    const unsigned b2 = cell.size() > 2 ? static_cast<unsigned char>(cell[2]) : 0;
    if ((b2 & 0xC0) != 0x80)
        return false;
    if (!m_triples)
        m_triples = std::make_unique<First[]>(kTriples);
    const char32_t cp = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
    First &three = m_triples[cp];
    if (three == First::Unknown)
        three = firstOfTriple(cp);
    return three == First::Differs;
}

bool CellMatcher::knownToDiffer(QByteArrayView cell) const
{
    // Bytes past the end read as NUL, through a chosen pointer rather than a
    // jump: cells of one, two and three bytes and more come mixed.
    static const unsigned char kNul = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(cell.data());
    const qsizetype size = cell.size();
    const unsigned b0 = *(size > 0 ? p : &kNul);
    const unsigned b1 = *(size > 1 ? p + 1 : &kNul);
    const unsigned b2 = *(size > 2 ? p + 2 : &kNul);
    const std::size_t beyond = std::size_t(0) - (b0 >> 7);
    const std::size_t joined = std::size_t(0) - std::size_t((b1 & 0xC0) == 0x80);
    const std::size_t pair = 0x80 + ((b0 & 0x7F) << 6 | (b1 & 0x3F));
    const std::size_t lone = 0x80 + (0x80 << 6) + (b0 & 0x7F);
    const First verdict = m_pairs[(b0 & ~beyond) | (((pair & joined) | (lone & ~joined)) & beyond)];
    const First three = m_triples[(b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F)];
    const First two = m_asciiPairs[(b0 & 0x7F) << 7 | (b1 & 0x7F)];
    const bool longer = (verdict == First::Longer) & ((b2 & 0xC0) == 0x80) & (three == First::Differs);
    const bool ascii = (size > 1) & ((b0 | b1) < 0x80) & (two == First::Differs);
    return (verdict == First::Differs) | longer | ascii;
}

int CellMatcher::firstMatch(const QByteArrayView *cells, int count, std::ptrdiff_t step) const
{
    if (m_mode == Mode::CollateWhole && (m_useWeights || m_fastCollate)) {
        // The tables fill as cells ask; a cell they cannot turn down yet takes
        // the whole way, which settles its verdicts for the next.
        if (!m_pairs)
            m_pairs = std::make_unique<First[]>(kPairs);
        if (!m_triples)
            m_triples = std::make_unique<First[]>(kTriples);
        if (!m_asciiPairs)
            m_asciiPairs = std::make_unique<First[]>(0x80 * 0x80);
        // Also a cell of the text's length: where printable ASCII collates
        // as plain text, two such characters that differ ignoring case differ
        // in their first weight too, which is all the verdicts go by.
        for (int i = 0; i < count; ++i, cells += step) {
            if (!knownToDiffer(*cells) && collateEquals(*cells))
                return i;
        }
        return -1;
    }
    for (int i = 0; i < count; ++i, cells += step) {
        if (matches(*cells))
            return i;
    }
    return -1;
}

bool CellMatcher::leadDiffers(QByteArrayView cell) const
{
    if (!m_useWeights)
        return false;
    if (!readingDiffers(cell, true))
        return false;
    return readingDiffers(cell, false) || textcodec::isValidUtf8(cell);
}

bool CellMatcher::collateEquals(QByteArrayView cell) const
{
    if (!m_fastCollate) {
        // Most cells are turned down by their first bytes alone.
        if (m_useWeights && firstBytesDiffer(cell))
            return false;
        return !leadDiffers(cell) && collatorEquals(cell);
    }
    // A cell of the text's length is compared as it is.
    const qsizetype n = m_bytes.size();
    if (cell.size() == n) {
        if (isPrintableAscii(cell)) {
            for (qsizetype i = 0; i < n; ++i) {
                if (foldAscii(cell[i]) != m_folded[i])
                    return false;
            }
            return true;
        }
        return !leadDiffers(cell) && collatorEquals(cell);
    }
    // Most cells are turned down by their first bytes alone, most others
    // that start with two ASCII bytes by those two.
    if (firstBytesDiffer(cell) || asciiPairDiffers(cell))
        return false;
    if (isPrintableAscii(cell))
        return false;
    return !leadDiffers(cell) && collatorEquals(cell);
}

bool CellMatcher::asciiPairDiffers(QByteArrayView cell) const
{
    if (!m_useWeights || cell.size() < 2 || static_cast<unsigned char>(cell[0]) >= 0x80
        || static_cast<unsigned char>(cell[1]) >= 0x80)
        return false;
    if (!m_asciiPairs)
        m_asciiPairs = std::make_unique<First[]>(0x80 * 0x80);
    const auto b0 = static_cast<unsigned char>(cell[0]);
    const auto b1 = static_cast<unsigned char>(cell[1]);
    First &verdict = m_asciiPairs[b0 << 7 | b1];
    if (verdict == First::Unknown) {
        // The weights of the two characters, as readingDiffers walks them:
        // ASCII reads the same either way.
        verdict = First::Open;
        std::size_t k = 0;
        for (const char32_t cp : {char32_t(b0), char32_t(b1)}) {
            const CharWeights &found = weightsOf(cp);
            if (found.count < 0)
                break;
            for (int i = 0; i < found.count && verdict == First::Open; ++i, ++k) {
                if (k == m_weights.size())
                    verdict = m_allWeights ? First::Differs : First::Open;
                else if (found.weights[i] != m_weights[k])
                    verdict = First::Differs;
            }
            if (verdict != First::Open || k > m_weights.size())
                break;
        }
    }
    return verdict == First::Differs;
}

bool CellMatcher::contains(QByteArrayView cell) const
{
    const auto holds = [&](const std::vector<QByteArray> &forms) {
        return std::any_of(forms.begin(), forms.end(),
                           [&](const QByteArray &form) { return cell.indexOf(QByteArrayView(form)) >= 0; });
    };
    if (m_ascii) {
        if (m_options.matchCase)
            return cell.indexOf(QByteArrayView(m_bytes)) >= 0;
        if (indexOfFolded(cell, m_folded) >= 0)
            return true;
        // Each character takes a byte at least: a shorter cell cannot hold the text.
        if (m_foldTraps.empty() || cell.size() < m_folded.size() || textcodec::isAscii(cell))
            return false;
        return holds(m_foldTraps) && textcodec::decodeCell(cell).contains(m_text, Qt::CaseInsensitive);
    }
    // A text with other characters than ASCII is not in an ASCII cell, unless
    // they fold as ASCII does.
    if ((m_options.matchCase || !m_asciiForms) && textcodec::isAscii(cell))
        return false;
    if (!m_anchors.empty() && !holds(m_anchors))
        return false;
    if (m_options.matchCase && textcodec::isValidUtf8(cell))
        return cell.indexOf(QByteArrayView(m_bytes)) >= 0;
    return textcodec::decodeCell(cell).contains(m_text, m_options.matchCase ? Qt::CaseSensitive
                                                                            : Qt::CaseInsensitive);
}

bool CellMatcher::matches(QByteArrayView cell) const
{
    switch (m_mode) {
    case Mode::CollateWhole:
        return collateEquals(cell);
    case Mode::ExactWhole:
        if (cell == QByteArrayView(m_bytes))
            return true;
        // The same text in other bytes only where the cell is not UTF-8.
        return !textcodec::isValidUtf8(cell) && textcodec::decodeCell(cell) == m_text;
    case Mode::Contains:
        return contains(cell);
    case Mode::Pattern:
        return m_valid && m_regex.match(textcodec::decodeCell(cell)).hasMatch();
    }
    return false;
}

std::vector<CellMatcher::Hit> CellMatcher::hits(const QString &text, const QString &replacement) const
{
    std::vector<Hit> out;
    if (m_mode == Mode::Pattern) {
        auto it = m_regex.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            out.push_back({match.capturedStart(), match.capturedLength(), expandGroups(replacement, match)});
        }
        return out;
    }
    if (m_text.isEmpty())
        return out;
    const Qt::CaseSensitivity cs = m_options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (qsizetype at = text.indexOf(m_text, 0, cs); at >= 0; at = text.indexOf(m_text, at + m_text.size(), cs))
        out.push_back({at, m_text.size(), replacement});
    return out;
}

std::optional<QByteArray> CellMatcher::replaced(QByteArrayView cell, const QString &replacement) const
{
    if (!m_valid || !matches(cell))
        return std::nullopt;
    if (m_mode == Mode::CollateWhole || m_mode == Mode::ExactWhole)
        return textcodec::encodeTyped(replacement);
    const QString text = textcodec::decodeCell(cell);
    const std::vector<Hit> found = hits(text, replacement);
    if (found.empty())
        return std::nullopt;
    // Text that is not UTF-8 was read as Windows-1252, one unit a byte; the
    // inserted text follows that reading where it can.
    const bool utf8 = textcodec::isValidUtf8(cell);
    auto encode = [&](const QString &with) {
        QByteArray bytes = textcodec::encodeTyped(with);
        if (!utf8) {
            bool lossy = false;
            QByteArray legacy = textcodec::toWindows1252(bytes, &lossy);
            if (!lossy)
                return legacy;
        }
        return bytes;
    };
    QByteArray out;
    out.reserve(cell.size() + 16);
    qsizetype unit = 0; // position in text
    qsizetype byte = 0; // the same position in cell
    // UTF-8 decoding drops a leading byte order mark.
    if (utf8 && cell.startsWith("\xEF\xBB\xBF") && !text.startsWith(QChar(0xFEFF))) {
        byte = 3;
        out.append(cell.first(3));
    }
    auto advanceTo = [&](qsizetype target) {
        const qsizetype from = byte;
        while (unit < target) {
            byte += utf8 ? utf8Length(text[unit].unicode()) : 1;
            ++unit;
        }
        return cell.sliced(from, byte - from);
    };
    for (const Hit &hit : found) {
        out.append(advanceTo(hit.start));
        out.append(encode(hit.with));
        advanceTo(hit.start + hit.length);
    }
    out.append(cell.sliced(byte));
    return out;
}

namespace {

// The search order over an area, from a start. Each cell has a key, the
// place of its column in the order as seen from the start (the start column
// counts twice: first for the rows after the start, last for the rest), and
// a rank, its place in the whole order: smaller is found first. Within a row
// the column of the smaller key comes first, so a row's scan stops at its
// first match.
class SearchOrder
{
public:
    SearchOrder(const SearchArea &area, const SearchStart &start)
        : m_cols(area.colTo - area.colFrom)
        , m_rows(area.rowTo - area.rowFrom)
        , m_colFrom(area.colFrom)
        , m_forward(start.forward || start.fromTop)
    {
        // From the top is forwards from the last cell, which comes last.
        m_startCol = start.fromTop ? m_cols - 1 : std::clamp(start.col, area.colFrom, area.colTo - 1) - area.colFrom;
        m_startRow = start.fromTop ? m_rows - 1 : std::clamp(start.viewRow, area.rowFrom, area.rowTo - 1) - area.rowFrom;
        for (int first = 0; first < 2; ++first) {
            Runs &runs = m_runs[first];
            for (int key = first, last = first + m_cols - 1; key <= last && runs.count < 2; ++runs.count) {
                const int at = column(key) - m_colFrom;
                const int end = std::min(last, key + (m_forward ? m_cols - 1 - at : at));
                runs.run[runs.count] = {key, end, m_colFrom + at};
                key = end + 1;
            }
        }
    }

    int cols() const { return m_cols; }
    int rows() const { return m_rows; }
    bool forward() const { return m_forward; }
    // Whether the start column comes first (key 0) in row r, else last.
    bool startColumnFirst(int r) const { return m_forward ? r > m_startRow : r < m_startRow; }
    // The first key row r has: 0 when its start column comes first.
    int firstKey(int r) const { return startColumnFirst(r) ? 0 : 1; }
    // The last key row r has.
    int lastKey(int r) const { return startColumnFirst(r) ? m_cols - 1 : m_cols; }
    // The document column of key 0..cols (computed, not listed: a row may
    // have a million columns).
    int column(int key) const
    {
        const int k = key % m_cols;
        return m_colFrom + (m_forward ? (m_startCol + k) % m_cols : (m_startCol - k + m_cols) % m_cols);
    }
    // Keys from..to whose columns stand side by side from column col on (to
    // the right forwards, to the left backwards). A row's keys make one or
    // two such runs: the order wraps around the area's edge at most once.
    struct Run {
        int from;
        int to;
        int col;
    };
    struct Runs {
        Run run[2];
        int count = 0;
    };
    const Runs &runs(int r) const { return m_runs[firstKey(r)]; }
    std::int64_t rank(int key, int r) const
    {
        return std::int64_t(key) * m_rows + (m_forward ? r - m_startRow - 1 : m_startRow - r - 1);
    }
    int keyOfRank(std::int64_t rank) const
    {
        const std::int64_t shift = m_forward ? m_startRow + 1 : m_rows - m_startRow;
        return static_cast<int>((rank + shift) / m_rows);
    }
    // The least key any row of [from, to) has.
    int leastKey(int from, int to) const
    {
        if (from >= to)
            return m_cols + 1;
        return (m_forward ? to - 1 > m_startRow : from < m_startRow) ? 0 : 1;
    }
    FoundCell cell(const SearchArea &area, std::int64_t rank, bool fromTop) const
    {
        const int key = keyOfRank(rank);
        const int r = static_cast<int>(m_forward ? rank - std::int64_t(key) * m_rows + m_startRow + 1
                                                 : m_startRow - 1 - (rank - std::int64_t(key) * m_rows));
        FoundCell found;
        found.col = column(key);
        found.viewRow = area.rowFrom + r;
        found.wrapped = !fromTop && (key == m_cols || (key > 0 && (m_forward ? found.col - area.colFrom < m_startCol
                                                                              : found.col - area.colFrom > m_startCol)));
        return found;
    }

private:
    int m_cols;
    int m_rows;
    int m_colFrom;
    bool m_forward;
    int m_startCol = 0;
    int m_startRow = 0;
    Runs m_runs[2]; // from key 0 and from key 1
};

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

// The best match of one part of the rows so far, and the key past which a
// row need not be read.
struct PartBest {
    std::int64_t rank = kNone;
    int keyLimit = std::numeric_limits<int>::max();
};

// Keeps key k of row r as the part's best if it beats it.
inline void noteMatch(const SearchOrder &order, int r, int k, PartBest &best)
{
    const std::int64_t rank = order.rank(k, r);
    if (rank < best.rank) {
        best.rank = rank;
        best.keyLimit = k;
    }
}

// Tests row r (area offset) of the area, its cells in views (document
// columns), in key order up to the part's limit; keeps the row's first match
// if it beats the part's best. Rows may come in any order.
inline void visitRow(const SearchOrder &order, const CellMatcher &matcher, int r, const QByteArrayView *views,
                     PartBest &best)
{
    const int last = std::min(order.lastKey(r), best.keyLimit);
    const SearchOrder::Runs &runs = order.runs(r);
    const int step = order.forward() ? 1 : -1;
    for (int i = 0; i < runs.count && runs.run[i].from <= last; ++i) {
        const SearchOrder::Run &run = runs.run[i];
        const int count = std::min(run.to, last) - run.from + 1;
        const int hit = matcher.firstMatch(views + run.col, count, step);
        if (hit >= 0) {
            noteMatch(order, r, run.from + hit, best);
            return;
        }
    }
}

// The same for a row read otherwise: firstMatch(a, b) gives the first
// matching column from column a to column b in that order (leftwards when
// b < a), or -1.
template<typename FirstMatch>
void visitKeys(const SearchOrder &order, int r, PartBest &best, const FirstMatch &firstMatch)
{
    const int last = std::min(order.lastKey(r), best.keyLimit);
    const SearchOrder::Runs &runs = order.runs(r);
    for (int i = 0; i < runs.count && runs.run[i].from <= last; ++i) {
        const SearchOrder::Run &run = runs.run[i];
        const int a = run.col;
        const int span = std::min(run.to, last) - run.from;
        const int hit = firstMatch(a, order.forward() ? a + span : a - span);
        if (hit >= 0) {
            noteMatch(order, r, run.from + (hit > a ? hit - a : a - hit), best);
            return;
        }
    }
}

// Rows wider than this are read a stretch of cells at a time instead of
// as a view of every cell (16 bytes a cell).
constexpr int kWideRow = 4096;
constexpr int kStretch = 1024;

// Calls visit(col, view) for cells from..to-1 of a wide row, left to right,
// until it returns false.
template<typename Visit>
void walkStretches(const StringGrid &grid, int row, int from, int to, std::vector<QByteArrayView> &stretch,
                   StringGrid::RowCursor &cursor, const Visit &visit)
{
    stretch.resize(kStretch);
    for (int c = from; c < to; c += kStretch) {
        const int n = std::min(kStretch, to - c);
        grid.rowViews(row, c, n, stretch.data(), cursor);
        for (int i = 0; i < n; ++i) {
            if (!visit(c + i, stretch[static_cast<std::size_t>(i)]))
                return;
        }
    }
}

// visitRow for a wide row, a stretch at a time. Leftwards, the stretches
// still come left to right, and the last match among them is the first.
void visitWideRow(const StringGrid &grid, int docRow, const SearchOrder &order, const CellMatcher &matcher, int r,
                  std::vector<QByteArrayView> &stretch, StringGrid::RowCursor &cursor, PartBest &best)
{
    visitKeys(order, r, best, [&](int a, int b) {
        int hit = -1;
        walkStretches(grid, docRow, std::min(a, b), std::max(a, b) + 1, stretch, cursor,
                      [&](int c, QByteArrayView cell) {
                          if (!matcher.matches(cell))
                              return true;
                          hit = c;
                          return a > b;
                      });
        return hit;
    });
}

// Calls visit(r, views) for area rows [from, to) in display order, each
// with views of its first area.colTo cells, reading runs of neighbouring rows
// of the loaded table in one pass. No filter: view rows are the grid's rows.
template<typename Visit>
void scanLoadedRows(const StringGrid &grid, const ParsedTable &table, const SearchArea &area, int from, int to,
                    const Visit &visit)
{
    constexpr int kBatchCells = 2048;
    constexpr int kBatchRows = 128;
    const int cols = area.colTo;
    const int batch = std::clamp(kBatchCells / std::max(cols, 1), 1, kBatchRows);
    std::vector<QByteArrayView> views(static_cast<std::size_t>(std::max(batch * cols, 1)));
    std::vector<QByteArrayView> one;
    std::uint32_t physical[kBatchRows];
    for (int r = from; r < to;) {
        const int n = std::min(batch, to - r);
        grid.loadedRows(area.rowFrom + r, area.rowFrom + r + n, physical);
        for (int i = 0; i < n;) {
            const int row = area.rowFrom + r + i;
            if (physical[i] == StringGrid::NoLoadedRow) {
                grid.prefetchAhead(row);
                grid.rowViews(row, cols, one);
                visit(r + i, one.data());
                ++i;
                continue;
            }
            int j = i + 1;
            while (j < n && physical[j] == physical[j - 1] + 1)
                ++j;
            // A row on its own (after a sort) waits for its memory unless
            // asked for ahead; a run streams.
            if (j - i == 1)
                grid.prefetchAhead(row);
            table.rowsViews(physical[i], static_cast<std::uint64_t>(j - i), cols, views.data());
            for (int k = i; k < j; ++k)
                visit(r + k, views.data() + static_cast<std::ptrdiff_t>(k - i) * cols);
            i = j;
        }
        r += n;
    }
}

} // namespace

std::optional<FoundCell> findCell(const StringGrid &grid, const RowFilter *filter, const SearchArea &area,
                                  const CellMatcher &matcher, SearchStart start)
{
    if (area.colTo <= area.colFrom || area.rowTo <= area.rowFrom || !matcher.isValid())
        return std::nullopt;
    if (filter && !filter->isActive())
        filter = nullptr;
    const SearchOrder order(area, start);
    const int rows = order.rows();
    const ParsedTable *table = filter || area.colTo > kWideRow ? nullptr : grid.loadedTable();
    // Rows [from, to) in display order, the best kept in best.
    auto scanRows = [&](int from, int to, PartBest &best) {
        const CellMatcher own(matcher);
        std::vector<QByteArrayView> views;
        StringGrid::RowCursor cursor;
        if (table) {
            scanLoadedRows(grid, *table, area, from, to, [&](int r, const QByteArrayView *cells) {
                visitRow(order, own, r, cells, best);
            });
            return;
        }
        for (int r = from; r < to; ++r) {
            const int docRow = filter ? filter->documentRow(area.rowFrom + r) : area.rowFrom + r;
            if (!filter)
                grid.prefetchAhead(docRow);
            if (area.colTo > kWideRow) {
                visitWideRow(grid, docRow, order, own, r, views, cursor, best);
                continue;
            }
            grid.rowViews(docRow, area.colTo, views);
            visitRow(order, own, r, views.data(), best);
        }
    };
    PartBest found;
    int from = 0;
    if (!filter && rowscan::scattered(grid, area.rowFrom, area.rowTo)) {
        // From the top, the first rows in display order, so that a match
        // near the top is found at once; the rest in the order of memory, if
        // anything there can still come first.
        constexpr int kHeadRows = 1 << 14;
        // Each of them may cost a page read from a file read where it lies.
        constexpr int kHeadRowsInFile = 1 << 8;
        from = start.fromTop ? std::min(rows / 16, grid.fileTable() ? kHeadRowsInFile : kHeadRows) : 0;
        scanRows(0, from, found);
        // Later rows come later in a column forwards, earlier backwards.
        const int least = order.leastKey(from, rows);
        if (found.rank != kNone && (found.keyLimit < least || (order.forward() && found.keyLimit == least)))
            from = rows;
        if (from < rows) {
            PartBest parts[2] = {found, found};
            const CellMatcher copies[2] = {CellMatcher(matcher), CellMatcher(matcher)};
            const auto stride = static_cast<std::ptrdiff_t>(area.colTo);
            if (rowscan::scanInMemoryOrder(grid, area.rowFrom + from, area.rowTo, area.colTo,
                                           [&](int part, const int *rows, int count, const QByteArrayView *views) {
                                               for (int i = 0; i < count; ++i)
                                                   visitRow(order, copies[part], rows[i] - area.rowFrom,
                                                            views + i * stride, parts[part]);
                                           }))
                from = rows;
            for (const PartBest &part : parts) {
                if (part.rank < found.rank)
                    found = part;
            }
        }
    }
    if (from < rows) {
        PartBest parts[2] = {found, found};
        splitRows(rows - from, [&](int a, int b, int part) { scanRows(from + a, from + b, parts[part]); });
        for (const PartBest &part : parts) {
            if (part.rank < found.rank)
                found = part;
        }
    }
    if (found.rank == kNone)
        return std::nullopt;
    return order.cell(area, found.rank, start.fromTop);
}

std::vector<CellChange> replaceAllCells(const StringGrid &grid, const RowFilter *filter, const SearchArea &area,
                                        const CellMatcher &matcher, const QString &replacement)
{
    const int rows = area.rowTo - area.rowFrom;
    if (area.colTo <= area.colFrom || rows <= 0 || !matcher.isValid())
        return {};
    std::vector<CellChange> parts[2];
    const CellMatcher copies[2] = {CellMatcher(matcher), CellMatcher(matcher)};
    const auto visit = [&](int part, int r, const QByteArrayView *views) {
        for (int c = area.colFrom; c < area.colTo; ++c) {
            auto text = copies[part].replaced(views[c], replacement);
            if (text && QByteArrayView(*text) != views[c])
                parts[part].push_back({c, r, std::move(*text)});
        }
    };
    if (!filter && rowscan::scattered(grid, area.rowFrom, area.rowTo)
        && rowscan::scanInMemoryOrder(grid, area.rowFrom, area.rowTo, area.colTo, visit)) {
        // Back into row order, as the other path gives them.
        std::vector<CellChange> all = std::move(parts[0]);
        all.insert(all.end(), std::make_move_iterator(parts[1].begin()), std::make_move_iterator(parts[1].end()));
        std::sort(all.begin(), all.end(),
                  [](const CellChange &a, const CellChange &b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
        return all;
    }
    splitRows(rows, [&](int from, int to, int part) {
        const CellMatcher own(matcher);
        std::vector<QByteArrayView> views;
        StringGrid::RowCursor cursor;
        for (int r = from; r < to; ++r) {
            const int docRow = filter ? filter->documentRow(area.rowFrom + r) : area.rowFrom + r;
            if (!filter)
                grid.prefetchAhead(docRow);
            const auto visit = [&](int c, QByteArrayView cell) {
                auto text = own.replaced(cell, replacement);
                if (text && QByteArrayView(*text) != cell)
                    parts[part].push_back({c, docRow, std::move(*text)});
                return true;
            };
            if (area.colTo > kWideRow) {
                walkStretches(grid, docRow, area.colFrom, area.colTo, views, cursor, visit);
                continue;
            }
            grid.rowViews(docRow, area.colTo, views);
            for (int c = area.colFrom; c < area.colTo; ++c)
                visit(c, views[static_cast<std::size_t>(c)]);
        }
    });
    std::vector<CellChange> all = std::move(parts[0]);
    all.insert(all.end(), std::make_move_iterator(parts[1].begin()), std::make_move_iterator(parts[1].end()));
    return all;
}

std::optional<FoundCell> findNextCell(const StringGrid &grid, const RowFilter *filter, const SearchArea &area,
                                      const CellMatcher &matcher, int col, int viewRow, bool forward)
{
    return findCell(grid, filter, area, matcher, SearchStart{col, viewRow, forward, false});
}

std::optional<FoundCell> findFirstCell(const StringGrid &grid, const RowFilter *filter, const CellMatcher &matcher)
{
    const bool filtered = filter && filter->isActive();
    const SearchArea area{0, grid.ColCount(), 0, filtered ? filter->viewRowCount(grid.RowCount()) : grid.RowCount()};
    return findCell(grid, filtered ? filter : nullptr, area, matcher, SearchStart{0, 0, true, true});
}
