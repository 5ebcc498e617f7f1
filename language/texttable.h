#pragma once

#include <QStringView>

#include <array>
#include <span>

// The text table: every localisable text, its key in the section
// [Language] of a language file, its English default, and what it sets.
namespace language {

// How a target takes its text.
enum class TargetKind : quint8 {
    Caption, // a menu item's caption, a dialog button's or label's text
    Hint,    // a toolbar button's tool tip
    Message, // an entry of the message table, named by its key
};

struct TextTarget {
    TargetKind kind;
    // The component's name as the design gives it (File1, ToolButton1, oolbar1,
    // Deafult1, ...); components of the search-engine dialog carry the prefix
    // "Form2." (Form2.Button1, Form2.Label1, Form2.Button2). For a Message
    // target the name is the message's key.
    QStringView name;
};

struct TextEntry {
    static constexpr int MaxTargets = 3;

    QStringView key;
    QStringView english; // the exact default
    std::array<TextTarget, MaxTargets> targetArray{}; // unused entries have an empty name

    constexpr std::span<const TextTarget> targets() const
    {
        int n = 0;
        while (n < MaxTargets && !targetArray[n].name.isEmpty())
            ++n;
        return std::span<const TextTarget>(targetArray.data(), n);
    }
};

// All keys in the table's order (which is langtolang's reading order). The
// search-engine dialog's save button (Form2.Button1) is listed under `save`:
// langtolang reads `save` once more after `format` for it, with the same
// default from the same file, so the text is the same.
std::span<const TextEntry> textTable();
// textTable() followed by the texts added since; langtolang reads these too.
std::span<const TextEntry> allTexts();

// Position of key in allTexts() (and so in textTable()), compared without
// regard to case as the INI rules compare names; -1 when there is none.
qsizetype textIndex(QStringView key);

// The number of message keys (the message table).
inline constexpr int MessageCount = 34;

} // namespace language
