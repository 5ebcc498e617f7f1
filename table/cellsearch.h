#pragma once

#include "base/result.h"
#include "table/cellcollator.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class RowFilter;
class StringGrid;

// How a searched text is matched against a cell.
struct SearchOptions {
    bool matchCase = false;
    // The whole cell must match; otherwise any part of it.
    bool wholeCell = true;
    bool regex = false;
};

// One search text with its options, ready to test cells. Whole-cell matching
// without Match case and without a pattern is the comparison that Sort and
// Find share (CellCollator); the other modes compare the cell's text (UTF-8,
// else Windows-1252) exactly or ignoring case, or run the pattern on it.
//
// A matcher may be copied onto another thread; one instance is not to be
// used from two threads at once.
class CellMatcher
{
public:
    CellMatcher(const QString &text, SearchOptions options, const CellCollator &collator);
    CellMatcher(const CellMatcher &other);
    CellMatcher &operator=(const CellMatcher &) = delete;

    // False for an invalid pattern; status() then says why.
    bool isValid() const { return m_valid; }
    Result<void> status() const { return m_valid ? Result<void>() : Result<void>(failure(m_error)); }
    const QString &text() const { return m_text; }
    SearchOptions options() const { return m_options; }

    bool matches(QByteArrayView cell) const;
    // The first of count cells (cells[0], cells[step], ...) that matches, or -1.
    int firstMatch(const QByteArrayView *cells, int count, std::ptrdiff_t step) const;

    // The cell with every match replaced by replacement (a pattern's groups
    // are inserted for \1..\99 or $1..$99; \\ and $$ stand for \ and $).
    // Bytes outside the matches stay exactly as they were, also in a cell
    // that is not UTF-8, where the inserted text takes that cell's Windows-1252
    // bytes when it can. nullopt when nothing matches.
    std::optional<QByteArray> replaced(QByteArrayView cell, const QString &replacement) const;

private:
    enum class Mode { CollateWhole, ExactWhole, Contains, Pattern };
    bool collateEquals(QByteArrayView cell) const;
    // The collator's answer for the cell, remembered for short cells: most
    // columns repeat a few values.
    bool collatorEquals(QByteArrayView cell) const;
    bool contains(QByteArrayView cell) const;
    // Whether the cell's leading weights already differ from the text's, in
    // each way the cell may be read (UTF-8, else Windows-1252): then it is
    // not equal, and the collator need not be asked.
    bool leadDiffers(QByteArrayView cell) const;
    bool readingDiffers(QByteArrayView cell, bool utf8) const;
    struct CharWeights {
        char32_t cp = ~char32_t(0); // none
        int count = 0;              // -1: the character alone does not tell
        std::uint16_t weights[CellCollator::kMaxCharacterWeights];
    };
    const CharWeights &weightsOf(char32_t cp) const;
    // Whether a cell differs for its first character alone, in both readings,
    // remembered by its first two bytes (a character of up to two).
    // Longer: the first character has three bytes, and they decide.
    enum class First : std::uint8_t { Unknown, Differs, Open, Longer };
    bool firstDiffers(char32_t cp) const;
    First firstOfPair(unsigned char b0, unsigned char b1) const;
    First firstOfTriple(char32_t cp) const;
    [[gnu::always_inline]] inline bool firstBytesDiffer(QByteArrayView cell) const;
    // The same where the table has no verdict yet, or the third byte decides.
    bool firstBytesSettle(QByteArrayView cell) const;
    // Whether the verdicts already known by the cell's first bytes (one, two
    // or three, and two ASCII ones by the pair) turn it down, worked out
    // without a jump on the cell's bytes; the tables must exist. False
    // leaves it open.
    [[gnu::always_inline]] inline bool knownToDiffer(QByteArrayView cell) const;
    // Whether a cell that starts with two ASCII bytes differs for those two
    // characters alone, remembered by the pair.
    bool asciiPairDiffers(QByteArrayView cell) const;
    // Start and length of every match in the cell's text (UTF-16 units), with
    // the text each is replaced by.
    struct Hit {
        qsizetype start;
        qsizetype length;
        QString with;
    };
    std::vector<Hit> hits(const QString &text, const QString &replacement) const;

    QString m_text;
    SearchOptions m_options;
    CellCollator m_collator;
    Mode m_mode = Mode::CollateWhole;
    QByteArray m_bytes;  // the text as UTF-8
    QByteArray m_folded; // ASCII letters lowered (plain ASCII texts only)
    // Ignoring case, a cell holds the text only if it holds one of these
    // bytes: the UTF-8 and Windows-1252 forms of every character that folds
    // as one character of the text does. Empty: no such test.
    std::vector<QByteArray> m_anchors;
    // An ASCII text ignoring case: the forms of other characters that fold
    // as one of its letters (the Kelvin sign as k), which bytewise folding
    // misses. A text beyond ASCII: whether each of its characters has an
    // ASCII form, so that an ASCII cell may hold it.
    std::vector<QByteArray> m_foldTraps;
    bool m_asciiForms = false;
    bool m_ascii = false;
    bool m_fastCollate = false;
    QRegularExpression m_regex;
    struct Answer {
        std::uint8_t length = 0xFF; // none
        bool equal = false;
        char bytes[46];
    };
    static constexpr qsizetype kAnswerBytes = sizeof(Answer::bytes);
    static constexpr std::size_t kAnswers = 4096;
    mutable std::unique_ptr<Answer[]> m_answers; // made on first use, never copied
    std::vector<std::uint16_t> m_weights; // the text's leading weights
    bool m_allWeights = false;            // ... and it has no more
    bool m_useWeights = false;
    static constexpr int kCharWeightBits = 10;
    mutable std::unique_ptr<CharWeights[]> m_charWeights; // made on first use, never copied
    static constexpr std::size_t kPairs = 0x80 + (0x80 << 6) + 0x80;
    mutable std::unique_ptr<First[]> m_pairs; // by the first two bytes; made on first use, never copied
    mutable std::unique_ptr<First[]> m_asciiPairs; // by two ASCII bytes; the same
    static constexpr std::size_t kTriples = 0x10000;
    mutable std::unique_ptr<First[]> m_triples; // by a first character of three bytes; the same
    bool m_valid = true;
    QString m_error;
};

// A rectangle of the table as the user sees it: columns [colFrom, colTo) and
// view rows [rowFrom, rowTo), view rows mapped to document rows by filter
// (null: every row shows).
struct SearchArea {
    int colFrom = 0;
    int colTo = 0;
    int rowFrom = 0;
    int rowTo = 0;
};

struct FoundCell {
    int col = 0;
    int viewRow = 0;
    // The search went past the end (or the start, backwards) to get there.
    bool wrapped = false;
};

// Where a search starts: after (backwards, before) the cell (col, viewRow),
// or, fromTop, at the first cell of the area.
struct SearchStart {
    int col = 0;
    int viewRow = 0;
    bool forward = true;
    bool fromTop = false;
};

// The one search behind Find, Find Next / Previous, Replace and the core's
// findcell: the first matching cell of the area in the documented order
// (column by column, top to bottom within a column; backwards the reverse)
// from the start, wrapping around within the area; the start cell itself
// comes last. View rows map to document rows through filter (null or
// inactive: every row shows). Splits the rows between two threads.
std::optional<FoundCell> findCell(const StringGrid &grid, const RowFilter *filter, const SearchArea &area,
                                  const CellMatcher &matcher, SearchStart start);

// Find Next / Find Previous from (col, viewRow) within the area.
std::optional<FoundCell> findNextCell(const StringGrid &grid, const RowFilter *filter, const SearchArea &area,
                                      const CellMatcher &matcher, int col, int viewRow, bool forward);

// Find: the first matching cell of the whole table among the rows filter
// shows.
std::optional<FoundCell> findFirstCell(const StringGrid &grid, const RowFilter *filter, const CellMatcher &matcher);

struct CellChange {
    int col;
    int row; // document row
    QByteArray text;
};

// Replace All: the new text of every cell of the area that the matcher
// finds something in, in row order. Only reads the grid.
std::vector<CellChange> replaceAllCells(const StringGrid &grid, const RowFilter *filter, const SearchArea &area,
                                        const CellMatcher &matcher, const QString &replacement);
