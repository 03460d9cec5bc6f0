/*
 * Maps a key to the Windows virtual-key code the shortcuts use. It tries, in order, the main-row
 * digit position, the named key, a single typed ASCII letter and the Latin-letter fallback.
 */
#include "linux/editor/virtual_key.h"

namespace qv {

std::optional<std::uint32_t> virtual_key_code(const shell::PhysicalKey& physical, const shell::LogicalKey& logical,
                                              std::optional<char> latin_letter) {
    // Digits take priority over the logical key, so a layout that types a symbol on the digit row
    // still gives '0' to '9'.
    if (std::optional<int> digit = shell::main_row_digit(physical)) return std::uint32_t('0' + *digit);
    // A named key that is not listed gets no code, and the letter fallbacks are not tried for it.
    if (logical.named) {
        using shell::NamedKey;
        switch (*logical.named) {
            case NamedKey::Enter:
                return 13;
            case NamedKey::Tab:
                return 9;
            case NamedKey::ArrowDown:
                return 40;
            case NamedKey::ArrowLeft:
                return 37;
            case NamedKey::ArrowRight:
                return 39;
            case NamedKey::ArrowUp:
                return 38;
            case NamedKey::End:
                return 35;
            case NamedKey::Home:
                return 36;
            case NamedKey::PageDown:
                return 34;
            case NamedKey::PageUp:
                return 33;
            case NamedKey::Backspace:
                return 8;
            case NamedKey::Delete:
                return 46;
            case NamedKey::Escape:
                return 27;
            case NamedKey::F2:
                return 113;
            default:
                return std::nullopt;
        }
    }
    if (logical.characters.size() == 1) {
        char c = logical.characters[0];
        // Lowercase maps to uppercase, so 'q' and 'Q' give the same code.
        if (c >= 'a' && c <= 'z') return std::uint32_t(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z') return std::uint32_t(c);
    }
    // Only a lowercase Latin letter is accepted here.
    if (latin_letter && *latin_letter >= 'a' && *latin_letter <= 'z') return std::uint32_t(*latin_letter - 'a' + 'A');
    return std::nullopt;
}

}  // namespace qv
