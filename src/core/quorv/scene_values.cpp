#include "core/quorv/scene_values.h"

#include <algorithm>

#include "core/quorv/numbers.h"

namespace qv {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char lower_hex_digits[] = "0123456789abcdef";

}  // namespace

std::optional<std::string> decode_hex_bytes(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.resize(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        int high = hex_value(text[2 * i]);
        int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::optional<Rgb> parse_rgb(std::string_view text) {
    if (text.size() != 6) return std::nullopt;
    std::optional<std::string> bytes = decode_hex_bytes(text);
    if (!bytes) return std::nullopt;
    return Rgb{static_cast<std::uint8_t>((*bytes)[0]), static_cast<std::uint8_t>((*bytes)[1]),
               static_cast<std::uint8_t>((*bytes)[2])};
}

void append_hex_bytes(std::string& out, std::string_view bytes) {
    std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    for (unsigned char byte : bytes) {
        out[at++] = lower_hex_digits[byte >> 4];
        out[at++] = lower_hex_digits[byte & 15];
    }
}

void append_rgb(std::string& out, Rgb color) {
    const char bytes[3] = {static_cast<char>(color.r), static_cast<char>(color.g), static_cast<char>(color.b)};
    append_hex_bytes(out, std::string_view(bytes, 3));
}

std::uint64_t list_length(std::string_view text, char c) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), c)) + 1;
}

std::optional<std::vector<FillEntry>> parse_fill_list(std::string_view text, std::uint32_t version,
                                                      ElementCounter& counter) {
    if (!counter.add(list_length(text, ';'))) return std::nullopt;
    std::vector<FillEntry> entries;
    for (;;) {
        std::size_t end = text.find(';');
        std::string_view entry = text.substr(0, end);
        std::size_t slash = entry.find('/');
        FillEntry fill;
        if (slash != std::string_view::npos) {
            std::string_view ids = entry.substr(slash + 1);
            if (!counter.add(list_length(ids, ','))) return std::nullopt;
            for (;;) {
                std::size_t comma = ids.find(',');
                std::optional<std::uint64_t> id = parse_u64(ids.substr(0, comma));
                if (!id) return std::nullopt;
                fill.ids.push_back(*id);
                if (comma == std::string_view::npos) break;
                ids.remove_prefix(comma + 1);
            }
        }
        std::optional<Rgb> color = parse_rgb(entry.substr(0, slash));
        if (!color) return std::nullopt;
        fill.color = *color;
        entries.push_back(std::move(fill));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (version == 1 && (entries.size() != 1 || !entries.front().ids.empty())) return std::nullopt;
    return entries;
}

void format_fill_list(std::string& out, const std::vector<FillEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ';';
        append_rgb(out, entries[i].color);
        for (std::size_t k = 0; k < entries[i].ids.size(); ++k) {
            out += k == 0 ? '/' : ',';
            append_u64(out, entries[i].ids[k]);
        }
    }
}

}  // namespace qv
