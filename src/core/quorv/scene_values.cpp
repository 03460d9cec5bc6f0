/*
 * Reads and writes fill lists, where each ';'-separated entry is a colour with an optional
 * ','-separated id list. Entries and ids are charged to the shared ElementCounter before they are
 * read, so one counter passed through several calls holds one limit for a whole scene text. Any
 * bad colour or id, or a version 1 list of another shape, fails the whole list.
 */
#include "core/quorv/scene_values.h"

#include "core/text/hex.h"
#include "core/text/numbers.h"
#include "core/text/split.h"

namespace qv {

std::optional<std::vector<FillEntry>> parse_fill_list(std::string_view text, std::uint32_t version,
                                                      ElementCounter& counter) {
    // Refused before the vector grows, so a huge entry count costs no allocation.
    if (!counter.add(piece_count(text, ';'))) return std::nullopt;
    std::vector<FillEntry> entries;
    for (std::string_view entry : Split(text, ';')) {
        std::size_t slash = entry.find('/');
        FillEntry fill;
        if (slash != std::string_view::npos) {
            std::string_view ids = entry.substr(slash + 1);
            if (!counter.add(piece_count(ids, ','))) return std::nullopt;
            for (std::string_view id_text : Split(ids, ',')) {
                std::optional<std::uint64_t> id = parse_u64(id_text);
                if (!id) return std::nullopt;
                fill.ids.push_back(*id);
            }
        }
        // With no '/', substr(0, npos) takes the whole entry as the colour.
        std::optional<Rgb> color = parse_hex_rgb(entry.substr(0, slash));
        if (!color) return std::nullopt;
        fill.color = *color;
        entries.push_back(std::move(fill));
    }
    // Version 1 lists must be exactly one colour with no ids; "a/1" or "a;b" fail.
    if (version == 1 && (entries.size() != 1 || !entries.front().ids.empty())) return std::nullopt;
    return entries;
}

void format_fill_list(std::string& out, const std::vector<FillEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ';';
        append_hex_rgb(out, entries[i].color);
        for (std::size_t k = 0; k < entries[i].ids.size(); ++k) {
            // '/' goes before the first id and ',' before the rest, so ids {3, 7} give
            // "<colour>/3,7". An entry without ids writes only its colour.
            out += k == 0 ? '/' : ',';
            append_u64(out, entries[i].ids[k]);
        }
    }
}

}  // namespace qv
