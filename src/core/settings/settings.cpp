#include "core/settings/settings.h"

#include <cerrno>
#include <initializer_list>
#include <vector>

#include <fmt/format.h>

#include "core/files/atomic_file.h"
#include "core/files/user_file.h"
#include "core/language.h"
#include "core/text/hex.h"
#include "core/text/numbers.h"
#include "core/text/split.h"
#include "core/text/utf8.h"

namespace qv {

namespace {

// Our own text for a file that is not UTF-8; the reader's other texts are fixed too.
constexpr std::string_view not_utf8_text = "Settings file is not valid UTF-8";
// Far more than any real file holds (the longest line is a folder name); a bigger file is
// not read into memory.
constexpr std::size_t max_file_size = 1 << 20;
// The index is the version, and a file must have exactly that many lines, header included; a
// version 3 file has 9. Entry 0 is never used, because header_version returns 0 for a bad header.
constexpr std::size_t line_counts[settings_version + 1] = {
    0, 5, 6, 9, 10, 13, 15, 17, 18, 20, 22, 22, 24, 25, 27, 28, 29, 30, 31, 32, 33, 34,
};
constexpr std::string_view header_prefix = "quorvelle-settings-";
// Both spellings are accepted on reading; format_settings writes only header_prefix.
constexpr std::string_view older_header_prefix = "quorvlle-settings-";
constexpr std::string_view invalid_shape_shortcut = "Invalid shape shortcut";

// A carriage return before a line feed belongs to the line end; one at the very end of an
// unterminated last line is part of its value (and makes it invalid).
std::vector<std::string_view> settings_lines(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text);
    // This guard keeps lines.size() - 1 from wrapping when there are no lines.
    if (lines.empty()) return lines;
    // When the text does not end in a line feed, the last line is left out of the stripping loop.
    const std::size_t terminated = text.ends_with('\n') ? lines.size() : lines.size() - 1;
    for (std::size_t i = 0; i < terminated; ++i) {
        if (lines[i].ends_with('\r')) lines[i].remove_suffix(1);
    }
    return lines;
}

// The version a header names, or 0.
int header_version(std::string_view header) {
    // "quorvelle-settings-12" gives 12 when 12 is within 1..settings_version; "-012" or "-0" give
    // 0.
    if (header.starts_with(header_prefix))
        header.remove_prefix(header_prefix.size());
    else if (header.starts_with(older_header_prefix))
        header.remove_prefix(older_header_prefix.size());
    else
        return 0;
    auto version = parse_canonical_u32(header);
    return version && *version >= 1 && *version <= settings_version ? static_cast<int>(*version) : 0;
}

// The text carries a key such as "setup.reserved" inside "refused shortcut (...)".
std::string refusal(std::string_view key) { return fmt::format("refused shortcut ({})", key); }

bool has_ctrl_or_alt(const Shortcut& s) { return (s.modifiers & (modifier_alt | modifier_ctrl)) != 0; }
// Only Ctrl+Alt with exactly those two modifiers and key code 27 is reserved.
bool is_reserved(const Shortcut& s) { return s.modifiers == (modifier_alt | modifier_ctrl) && s.key_code == 27; }
bool in_key_range(const Shortcut& s) { return s.modifiers <= 15 && s.key_code >= 1 && s.key_code <= 254; }

std::optional<std::string> refused_shape_shortcuts(const std::array<Shortcut, 3>& shapes) {
    // Each shortcut is checked in turn for range, then modifier, then reserved, and the first
    // failure is returned.
    for (const Shortcut& s : shapes) {
        if (!in_key_range(s)) return refusal("setup.invalid_shape");
        if (!has_ctrl_or_alt(s)) return refusal("setup.shape_needs_modifier");
        if (is_reserved(s)) return refusal("setup.reserved");
    }
    const auto& [arrow, rectangle, ellipse] = shapes;
    // Duplicates are checked only after all three shortcuts pass alone, so a bad one is reported
    // before a clash.
    if (rectangle == arrow || ellipse == arrow || ellipse == rectangle) return refusal("setup.duplicate_shape");
    return std::nullopt;
}

std::optional<std::string> refused_board_shortcut(const Shortcut& s) {
    if (!in_key_range(s)) return refusal("setup.invalid_board");
    if (!has_ctrl_or_alt(s)) return refusal("setup.board_needs_modifier");
    if (is_reserved(s)) return refusal("setup.reserved");
    return std::nullopt;
}

// The text is "modifiers,key". No range is checked here; callers check it afterwards.
std::optional<Shortcut> parse_shortcut_pair(std::string_view text) {
    std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto modifiers = parse_u32(text.substr(0, comma));
    auto key_code = parse_u32(text.substr(comma + 1));
    if (!modifiers || !key_code) return std::nullopt;
    return Shortcut{*modifiers, *key_code};
}

// The folder line: the name's UTF-16 code units in hexadecimal joined by ",". Empty items
// are passed over and an item may carry a "+"; lone surrogates are refused.
std::optional<std::string> decode_folder(std::string_view line) {
    // "+44,,69" reads as the units 0x44 and 0x69. An item that is not hexadecimal fails the whole
    // line.
    std::vector<char16_t> units;
    for (std::string_view item : Split(line, ',')) {
        if (item.empty()) continue;
        if (item.front() == '+') item.remove_prefix(1);
        std::optional<std::uint16_t> unit = parse_hex_u16(item);
        if (!unit) return std::nullopt;
        units.push_back(*unit);
    }
    std::string folder;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate must be followed by a low one. d83d,de00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = U+1F600.
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        append_utf8(folder, c);
    }
    return folder;
}

// The folder's UTF-16 code units in lower-case hexadecimal joined by ",". A byte that is
// not part of valid UTF-8 becomes U+FFFD: the line can only hold Unicode text.
void append_folder(std::string& out, std::string_view folder) {
    bool first = true;
    auto unit = [&](std::uint32_t u) {
        if (!first) out += ',';
        first = false;
        append_hex(out, u);
    };
    for (std::size_t at = 0; at < folder.size();) {
        const Utf8Char c = decode_utf8(folder, at);
        at += c.length;
        // Code points above the BMP are split back into a surrogate pair, so U+1F600 is written as
        // d83d,de00.
        if (c.code >= 0x10000) {
            unit(0xD800 + ((c.code - 0x10000) >> 10));
            unit(0xDC00 + ((c.code - 0x10000) & 0x3FF));
        } else {
            unit(c.code);
        }
    }
}

// Runs the checks of a file's lines in the order the statements call them, skipping lines
// the file's version does not have, and keeps the first failure.
class LineChecker {
public:
    // Only a reference to the lines is kept, so the vector must outlive the checker.
    explicit LineChecker(const std::vector<std::string_view>& lines) : lines_(lines) {}

    bool has(std::size_t line) const { return line < lines_.size(); }
    // A line past the file's count is skipped and keeps its default. Once an error is kept, every
    // later check is skipped.
    bool live(std::size_t line) const { return !error_ && has(line); }
    const std::optional<std::string>& error() const { return error_; }

    void fail_with(std::string_view text) {
        if (!error_) error_ = std::string(text);
    }
    void check(const std::optional<std::string>& refusal) {
        if (refusal) fail_with(*refusal);
    }

    // Reads a line with `parse` into `field`, or keeps `error` when it does not parse.
    template <class Field, class Parse>
    void parsed(std::size_t line, Field& field, Parse parse, std::string_view error) {
        if (!live(line)) return;
        if (auto value = parse(lines_[line]))
            field = static_cast<Field>(std::move(*value));
        else
            fail_with(error);
    }

    void flag(std::size_t line, std::uint8_t& field, std::string_view error) {
        parsed(line, field, parse_switch, error);
    }
    // The line must be one character from '0' to `high`; with '5', "3" passes while "05" and "6"
    // fail.
    void digit(std::size_t line, std::uint8_t& field, char high, std::string_view error) {
        if (!live(line)) return;
        std::string_view text = lines_[line];
        if (text.size() == 1 && text[0] >= '0' && text[0] <= high)
            field = static_cast<std::uint8_t>(text[0] - '0');
        else
            fail_with(error);
    }
    // The line must match a value's decimal spelling exactly, so "1000" matches but "01000" does
    // not.
    void one_of(std::size_t line, std::uint32_t& field, std::initializer_list<std::uint32_t> allowed,
                std::string_view error) {
        if (!live(line)) return;
        for (std::uint32_t value : allowed) {
            if (lines_[line] == fmt::format("{}", value)) {
                field = value;
                return;
            }
        }
        fail_with(error);
    }
    void ranged(std::size_t line, std::uint32_t& field, std::uint32_t low, std::uint32_t high, std::string_view error) {
        if (!live(line)) return;
        auto value = parse_canonical_u32(lines_[line]);
        if (value && *value >= low && *value <= high)
            field = *value;
        else
            fail_with(error);
    }
    // No range is checked here; the caller checks it after both capture lines are read.
    void lenient(std::size_t line, std::uint32_t& field, std::string_view error) {
        parsed(line, field, parse_u32, error);
    }
    void color(std::size_t line, Rgb& field, std::string_view error) { parsed(line, field, parse_hex_rgb, error); }
    void shortcut_pair(std::size_t line, Shortcut& field) {
        parsed(line, field, parse_shortcut_pair, invalid_shape_shortcut);
    }
    // "-" means no offset. Otherwise "x,y" with both parts at most 10000, such as "120,45".
    void offset(std::size_t line, std::optional<InputDisplayOffset>& field) {
        if (!live(line)) return;
        std::string_view text = lines_[line];
        if (text == "-") {
            field.reset();
            return;
        }
        std::size_t comma = text.find(',');
        std::optional<std::uint32_t> x, y;
        if (comma != std::string_view::npos) {
            x = parse_digits_u32(text.substr(0, comma));
            y = parse_digits_u32(text.substr(comma + 1));
        }
        if (x && y && *x <= 10000 && *y <= 10000) {
            field = InputDisplayOffset{static_cast<std::uint16_t>(*x), static_cast<std::uint16_t>(*y)};
        } else {
            fail_with("Invalid input display offset");
        }
    }
    // The pointer line's own error text is kept, not a text from this file.
    void pointer(std::size_t line, PointerSettings& field) {
        if (!live(line)) return;
        if (auto value = parse_pointer_settings(lines_[line]))
            field = *value;
        else
            fail_with(value.error().display());
    }
    void folder(std::size_t line, std::string& field) { parsed(line, field, decode_folder, "Invalid folder encoding"); }
    // Language lines cannot fail: any unknown text becomes automatic.
    void language(std::size_t line, std::uint8_t& field) {
        if (live(line)) field = parse_language_code(lines_[line]);
    }

private:
    const std::vector<std::string_view>& lines_;
    std::optional<std::string> error_;
};

}  // namespace

Result<Settings> parse_settings(std::string_view text) {
    // An empty file holds no choice that could be lost, so it stands for the defaults like a
    // missing one; refusing it would block every later save.
    if (text.empty()) return Settings{};
    // The UTF-8 check runs on the whole text before it is split into lines.
    if (!is_valid_utf8(text)) return fail(std::string(not_utf8_text));

    std::vector<std::string_view> lines = settings_lines(text);
    int version = header_version(lines.front());
    // The line count must match the version exactly. A version 3 header followed by 10 lines is
    // refused with "10 fields".
    if (version == 0 || lines.size() != line_counts[version]) {
        return fail(fmt::format("unsupported settings: {} fields for this version", lines.size()));
    }

    Settings s;
    LineChecker in(lines);
    in.flag(5, s.live_capture, "Invalid live capture setting");
    in.one_of(6, s.presentation_duration, {1000, 3000, 5000}, "Invalid presentation duration");
    in.color(7, s.presentation_color, "Invalid presentation color");
    in.color(8, s.drawing_color, "Invalid presentation color");
    in.digit(9, s.input_display_position, '5', "Invalid input display position");
    if (in.has(12)) {
        for (std::size_t i = 0; i < 3; ++i) in.shortcut_pair(10 + i, s.shape_shortcuts[i]);
        if (!in.error()) in.check(refused_shape_shortcuts(s.shape_shortcuts));
    }
    in.ranged(13, s.presentation_stroke_width, 1, 40, "Invalid presentation stroke width");
    in.one_of(14, s.presentation_arrow_size, {16, 28, 40}, "Invalid presentation arrow size");
    in.offset(15, s.input_display_offset);
    std::uint8_t ignored = 0;
    in.flag(16, ignored, "Invalid input display lock");
    in.pointer(29, s.pointer);
    in.flag(33, s.obs_mirror, "Invalid OBS mirror setting");
    in.digit(22, ignored, '2', "Invalid input display layout");
    in.one_of(23, s.input_display_size, {100, 150, 200}, "Invalid input display size");
    in.lenient(1, s.capture_shortcut.modifiers, "Invalid settings number");
    in.lenient(2, s.capture_shortcut.key_code, "Invalid settings number");
    // This runs even after an earlier failure; fail_with then keeps the earlier text.
    if (s.capture_shortcut.modifiers > 15 || s.capture_shortcut.key_code > 254) {
        in.fail_with("Invalid shortcut or drawing style");
    }
    in.flag(3, s.drawing_style, "Invalid shortcut or drawing style");
    in.folder(4, s.save_folder);
    if (in.live(20)) {
        in.shortcut_pair(20, s.instant_capture_shortcut);
        // The instant capture shortcut is only range-checked; the modifier and reserved rules are
        // not applied to it.
        if (!in.error() && !in_key_range(s.instant_capture_shortcut)) in.fail_with("Invalid instant capture shortcut");
    }
    if (in.live(25)) {
        in.shortcut_pair(25, s.board_shortcut);
        // The board rules run only when the pair itself parsed and no earlier check failed.
        if (!in.error()) in.check(refused_board_shortcut(s.board_shortcut));
    }
    in.flag(21, ignored, "Invalid instant capture sound setting");
    in.flag(26, s.board_visible, "Invalid board visibility");
    in.language(28, s.language);
    in.flag(30, s.wheel_hint_seen, "Invalid wheel hint setting");
    in.flag(31, s.mini_toolbar, "Invalid mini toolbar setting");
    in.flag(32, s.mini_toolbar_folded, "Invalid mini toolbar fold");
    in.flag(18, s.startup, "Invalid startup setting");
    in.ranged(19, s.capture_stroke_width, 1, 40, "Invalid capture stroke width");
    in.ranged(27, s.capture_eraser_size, 4, 128, "Invalid capture eraser size");
    in.flag(24, s.save_format, "Invalid save format");
    in.color(17, s.custom_color, "Invalid custom color");
    if (in.error()) return fail(*in.error());

    // Alt+F was the arrow shortcut of early versions; it became Alt+A unless another shape
    // had already taken Alt+A.
    auto& [arrow, rectangle, ellipse] = s.shape_shortcuts;
    const Shortcut old_arrow{modifier_alt, 70}, new_arrow{modifier_alt, 65};
    // A file of version 10 or older with the arrow on Alt+F (key 70) gets Alt+A (key 65). This
    // happens only when neither other shape holds Alt+A, so it never creates a duplicate.
    if (version <= 10 && arrow == old_arrow && rectangle != new_arrow && ellipse != new_arrow) arrow = new_arrow;
    return s;
}

Result<Settings> read_settings_file(const std::filesystem::path& path) {
    auto bytes = read_user_file(path, max_file_size);
    if (!bytes) {
        const Error& error = bytes.error();
        // A missing file gives the defaults, just as an empty one does.
        if (error.kind() == ErrorKind::System && error.code() == ENOENT) return Settings{};
        // EFBIG comes from the max_file_size cap given to read_user_file.
        if (error.kind() == ErrorKind::System && error.code() == EFBIG) return fail("Settings file is too large");
        return fail(error);
    }
    return parse_settings(*bytes);
}

// Shape rules come first, so a file with both a bad shape and a bad board shortcut reports the
// shape.
std::optional<std::string> refused_shortcut(const Settings& settings) {
    if (auto refusal = refused_shape_shortcuts(settings.shape_shortcuts)) return refusal;
    return refused_board_shortcut(settings.board_shortcut);
}

std::string format_settings(const Settings& s) {
    std::string out;
    // Each folder UTF-16 unit takes up to four hex digits and a comma, hence five bytes per folder
    // byte.
    out.reserve(256 + s.save_folder.size() * 5);
    auto end_line = [&] { out += '\n'; };
    auto number = [&](std::uint32_t value) {
        append_u64(out, value);
        end_line();
    };
    auto flag = [&](std::uint8_t value) {
        append_switch(out, value != 0);
        end_line();
    };
    auto color = [&](Rgb value) {
        append_hex_rgb(out, value);
        end_line();
    };
    // A pair fills one line as "modifiers,key".
    auto pair = [&](const Shortcut& value) {
        append_u64(out, value.modifiers);
        out += ',';
        number(value.key_code);
    };

    out += header_prefix;
    number(settings_version);
    number(s.capture_shortcut.modifiers);
    number(s.capture_shortcut.key_code);
    flag(s.drawing_style);
    append_folder(out, s.save_folder);
    end_line();
    flag(s.live_capture);
    number(s.presentation_duration);
    color(s.presentation_color);
    color(s.drawing_color);
    number(s.input_display_position);
    for (const Shortcut& shape : s.shape_shortcuts) pair(shape);
    number(s.presentation_stroke_width);
    number(s.presentation_arrow_size);
    if (s.input_display_offset) {
        append_u64(out, s.input_display_offset->x);
        out += ',';
        number(s.input_display_offset->y);
    } else {
        // "-" stands for no offset, which the reader turns back into an empty optional.
        out += "-\n";
    }
    out += "1\n";  // input display lock
    color(s.custom_color);
    flag(s.startup);
    number(s.capture_stroke_width);
    pair(s.instant_capture_shortcut);
    out += "1\n";  // instant capture sound
    out += "0\n";  // input display layout
    number(s.input_display_size);
    flag(s.save_format);
    pair(s.board_shortcut);
    flag(s.board_visible);
    number(s.capture_eraser_size);
    out += language_code_text(s.language);
    end_line();
    out += format_pointer_settings(s.pointer);
    end_line();
    flag(s.wheel_hint_seen);
    flag(s.mini_toolbar);
    flag(s.mini_toolbar_folded);
    flag(s.obs_mirror);
    // The output has 34 lines, indexes 0 to 33, and each one ends in a line feed.
    return out;
}

Status write_settings_file(const std::filesystem::path& path, const Settings& settings) {
    // Shortcut rules are checked first so that their refusal texts reach the caller directly.
    if (auto refusal = refused_shortcut(settings)) return fail(std::move(*refusal));
    std::string text = format_settings(settings);
    // Whatever the reader would refuse must not reach the disk: every later load and save
    // would stop at it.
    if (auto check = parse_settings(text); !check) return fail(check.error());

    std::filesystem::path folder = path.parent_path();
    // A bare file name has no parent folder to create.
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return fail(Error::system(error.value(), folder.string()));
    }
    // The folder exists by this point, which replace_file needs.
    return replace_file(path, text);
}

}  // namespace qv
