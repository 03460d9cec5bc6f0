/*
 * Converts the comma-separated pointer line to and from PointerSettings. Parsing checks the item
 * count, then lets an ItemReader read each item by position into its field within its range. A
 * failing item only marks the reader, and one check at the end turns any failure into the single
 * pointer error. Formatting writes all 24 items in a fixed order, so a shorter line read earlier
 * is saved back in the longest form.
 */
#include "core/settings/pointer_settings.h"

#include <vector>

#include "core/text/hex.h"
#include "core/text/numbers.h"
#include "core/text/split.h"

namespace qv {

namespace {

std::unexpected<Error> refused() { return fail(std::string(invalid_pointer_settings)); }

// Reads the items in order and remembers whether one failed, so that the parser reads as
// a list of fields instead of a ladder of early returns.
class ItemReader {
public:
    explicit ItemReader(std::string_view text) : items_(split(text, ',')) {}

    std::size_t count() const { return items_.size(); }
    bool ok() const { return ok_; }
    // `index` must be below count(); item access is not bounds-checked.
    std::string_view item(std::size_t index) const { return items_[index]; }

    // On failure the field keeps its previous value and only ok_ is cleared, so later items are
    // still read.
    void number(std::size_t index, std::uint32_t& field, std::uint32_t low, std::uint32_t high) {
        if (auto value = parse_ranged_u32(items_[index], low, high))
            field = *value;
        else
            ok_ = false;
    }
    void choice(std::size_t index, std::uint8_t& field, std::uint8_t high) {
        if (auto value = parse_ranged_u32(items_[index], 0, high))
            field = static_cast<std::uint8_t>(*value);
        else
            ok_ = false;
    }
    void flag(std::size_t index, std::uint8_t& field) {
        if (auto value = parse_switch(items_[index]))
            field = *value;
        else
            ok_ = false;
    }
    void color(std::size_t index, Rgb& field) {
        if (auto value = parse_hex_rgb(items_[index]))
            field = *value;
        else
            ok_ = false;
    }
    // "-" means no shortcut. Otherwise the text is "modifiers:key", with modifiers 0..15 and key
    // 1..254; "3:65" gives Shortcut{3, 65}.
    void key_pair(std::size_t index, std::optional<Shortcut>& field) {
        std::string_view text = items_[index];
        if (text == "-") {
            field.reset();
            return;
        }
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            ok_ = false;
            return;
        }
        auto modifiers = parse_ranged_u32(text.substr(0, colon), 0, 15);
        auto key_code = parse_ranged_u32(text.substr(colon + 1), 1, 254);
        if (modifiers && key_code)
            field = Shortcut{*modifiers, *key_code};
        else
            ok_ = false;
    }

private:
    std::vector<std::string_view> items_;
    bool ok_ = true;
};

// Choices 6, 10 and 11 have always been written this way: any value past 1 becomes 2.
std::uint8_t clamp_to_two(std::uint8_t value) { return value > 1 ? 2 : value; }

void append_key_pair(std::string& out, const std::optional<Shortcut>& pair) {
    if (!pair) {
        out += '-';
        return;
    }
    append_u64(out, pair->modifiers);
    out += ':';
    append_u64(out, pair->key_code);
}

}  // namespace

// Low and high are inclusive; for 24..160, "24" and "160" pass and "023" fails as non-canonical.
Result<std::uint32_t> parse_ranged_u32(std::string_view text, std::uint32_t low, std::uint32_t high) {
    auto value = parse_canonical_u32(text);
    if (!value || *value < low || *value > high) return refused();
    return *value;
}

Result<PointerSettings> parse_pointer_settings(std::string_view text) {
    ItemReader in(text);
    // Any other count, such as 21, is refused before an item is read, so the fixed indexes up to
    // 18 are always present.
    if (in.count() != 19 && in.count() != 20 && in.count() != 24) return refused();
    // Item 18 has no field but must still be a valid switch, or the line is refused.
    if (!parse_switch(in.item(18))) return refused();

    PointerSettings p;
    // "4" is read as choice 1 and written back as "1".
    if (in.item(0) == "4")
        p.item_0 = 1;  // an older spelling of the same choice
    else
        in.choice(0, p.item_0, 3);
    in.number(1, p.item_1, 24, 160);
    in.number(2, p.item_2, 10, 100);
    in.number(3, p.item_3, 1, 12);
    in.choice(4, p.item_4, 1);
    in.choice(5, p.item_5, 4);
    in.choice(6, p.item_6, 2);
    in.choice(7, p.item_7, 3);
    in.color(8, p.item_8);
    in.color(9, p.item_9);
    in.choice(10, p.item_10, 2);
    in.choice(11, p.item_11, 2);
    in.key_pair(12, p.item_12);
    in.choice(13, p.item_13, 3);
    in.number(14, p.item_14, 60, 600);
    in.number(15, p.item_15, 20, 90);
    in.flag(16, p.item_16);
    in.key_pair(17, p.item_17);
    // Items 19 to 23 keep their defaults when the line is too short to hold them.
    if (in.count() >= 20) in.number(19, p.item_19, 0, 100);
    if (in.count() == 24) {
        in.number(20, p.magnifier_size, 120, 480);
        in.number(21, p.magnifier_zoom, 2, 8);
        in.key_pair(22, p.item_22);
        in.flag(23, p.item_23);
    }
    // The first bad item and any later ones give the same error text.
    if (!in.ok()) return refused();
    return p;
}

std::string format_pointer_settings(const PointerSettings& p) {
    std::string out;
    // This is only a capacity hint; the line is built by appends.
    out.reserve(96);
    auto number = [&](std::uint32_t value) {
        append_u64(out, value);
        out += ',';
    };
    number(p.item_0);
    number(p.item_1);
    number(p.item_2);
    number(p.item_3);
    number(p.item_4);
    number(p.item_5);
    // Reading accepts 0..2 for these choices, so a value set above 2 elsewhere is written as 2 and
    // still reads back.
    number(clamp_to_two(p.item_6));
    number(p.item_7);
    append_hex_rgb(out, p.item_8);
    out += ',';
    append_hex_rgb(out, p.item_9);
    out += ',';
    number(clamp_to_two(p.item_10));
    number(clamp_to_two(p.item_11));
    append_key_pair(out, p.item_12);
    out += ',';
    number(p.item_13);
    number(p.item_14);
    number(p.item_15);
    append_switch(out, p.item_16 != 0);
    out += ',';
    append_key_pair(out, p.item_17);
    // The "0" written here has to pass the parse_switch check on item 18 when the line is read
    // back.
    out += ",0,";  // item 18 is not kept
    number(p.item_19);
    number(p.magnifier_size);
    number(p.magnifier_zoom);
    append_key_pair(out, p.item_22);
    out += ',';
    // The last item takes no trailing comma; the caller adds the line end.
    append_switch(out, p.item_23 != 0);
    return out;
}

}  // namespace qv
