/*
 * Shapes single lines through Pango. shape_items itemises a line under one font attribute, shapes
 * every item against the whole line, and hands each item with its glyphs to a visitor in visual
 * order, freeing all Pango objects afterwards, so the visitor must not keep those pointers.
 * shape_line turns the visited glyphs into placed glyphs, width, ascent and descent, and can
 * record a trace of clusters and pens. prefix_advances shares out cluster advances among
 * characters and maps them back to byte offsets of the unsanitised line.
 */
#include "raster/text/shaped_line.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

#include <pango/pango.h>

#include "raster/text/font_system.h"
#include "raster/text/utf8.h"

namespace qv {

// The negated comparison also catches NaN: NaN gives 1/64, 2000 gives 1024 and 12 stays 12.
float shaping_size(float size) {
    if (!(size >= min_shaping_size)) return min_shaping_size;
    return std::min(size, max_shaping_size);
}

namespace {

struct ShapedItem {
    PangoItem* item;
    PangoGlyphString* glyphs;
};

// Itemises and shapes `text` (valid UTF-8) and calls `visit` for each item in visual order.
template <class Visit>
void shape_items(FontSystem& fonts, std::string_view text, TextStyle style, float size, Visit&& visit) {
    if (text.empty()) return;
    // The shaper counts in int; nothing near that length is ever laid out.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 2))
        text = text.substr(0, static_cast<std::size_t>(std::numeric_limits<int>::max() / 2));
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_desc_new(fonts.description(style, shaping_size(size))));
    GList* items = pango_itemize(fonts.context(), text.data(), 0, static_cast<int>(text.size()), attrs, nullptr);
    // Keyed by item pointer, so the visual-order pass can find glyphs that were shaped in logical
    // order.
    std::unordered_map<PangoItem*, PangoGlyphString*> shaped;
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<PangoItem*>(l->data);
        PangoGlyphString* glyphs = pango_glyph_string_new();
        // Passing the whole line as the paragraph lets the shaper see the text around each item.
        pango_shape_item(item, text.data(), static_cast<int>(text.size()), nullptr, glyphs, PANGO_SHAPE_NONE);
        shaped.emplace(item, glyphs);
    }
    GList* visual = pango_reorder_items(items);
    for (GList* l = visual; l; l = l->next) {
        auto* item = static_cast<PangoItem*>(l->data);
        visit(item, shaped.at(item));
    }
    // The visual list owns only its nodes; the items themselves are freed once, with `items`.
    g_list_free(visual);
    for (auto& [item, glyphs] : shaped) pango_glyph_string_free(glyphs);
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
    pango_attr_list_unref(attrs);
}

}  // namespace

static_assert(shaper_units == PANGO_SCALE);

ShapedLine shape_line(FontSystem& fonts, std::string_view line, TextStyle style, float size, std::int64_t pen_start,
                      ShapeTrace* trace) {
    // Holds the storage `line` points to once it is replaced, so it must live until shaping ends.
    std::string sanitized;
    if (!shapes_as_is(line)) {
        sanitized = sanitize_utf8(line);
        line = sanitized;
        if (trace) trace->in_order = false;
    }
    ShapedLine out;
    // The pen is summed in whole Pango units so that a piece starting at `pen_start` lands exactly
    // where it does in the full line. With a start of 2048 and advances of 512 and 1024, the width
    // is (3584 − 2048) / 1024 = 1.5 pixels.
    std::int64_t pen = pen_start;  // in Pango units, summed exactly
    bool any_font = false;
    shape_items(fonts, line, style, size, [&](PangoItem* item, PangoGlyphString* glyphs) {
        // An odd bidi level marks a right-to-left run, whose glyphs do not follow the text.
        if (trace && item->analysis.level % 2 != 0) trace->in_order = false;
        std::uint32_t face = item->analysis.font ? fonts.face_index(item->analysis.font) : UINT32_MAX;
        if (face != UINT32_MAX) {
            const FontFace& f = fonts.faces()[face];
            // The first face with a font sets the metrics outright; later faces can only raise
            // them.
            out.ascent = any_font ? std::max(out.ascent, f.ascent) : f.ascent;
            out.descent = any_font ? std::max(out.descent, f.descent) : f.descent;
            any_font = true;
        }
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& info = glyphs->glyphs[i];
            // Empty glyphs and unknown-glyph boxes get no image but still advance the pen.
            const bool drawable =
                face != UINT32_MAX && info.glyph != PANGO_GLYPH_EMPTY && (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0;
            if (drawable)
                out.glyphs.push_back({face, info.glyph, static_cast<float>(pen + info.geometry.x_offset) / PANGO_SCALE,
                                      static_cast<float>(info.geometry.y_offset) / PANGO_SCALE});
            if (trace) {
                const auto cluster = static_cast<std::uint32_t>(item->offset + glyphs->log_clusters[i]);
                // A cluster offset lower than the previous one means the glyphs went back in the
                // text.
                if (!trace->glyphs.empty() && cluster < trace->glyphs.back().cluster) trace->in_order = false;
                trace->glyphs.push_back({cluster, drawable, pen});
            }
            pen += info.geometry.width;
        }
    });
    if (trace) trace->end_pen = pen;
    out.width = static_cast<float>(pen - pen_start) / PANGO_SCALE;
    // When no item had a font, for example on an empty line, the primary face's metrics still
    // place the baseline.
    if (!any_font) {
        std::uint32_t face = fonts.primary_face(style, shaping_size(size));
        if (face != UINT32_MAX) {
            out.ascent = fonts.faces()[face].ascent;
            out.descent = fonts.faces()[face].descent;
        }
    }
    return out;
}

std::vector<double> prefix_advances(FontSystem& fonts, std::string_view line, TextStyle style, float size,
                                    std::vector<std::pair<std::size_t, std::size_t>>* clusters) {
    // Work on the sanitised text, then map its offsets back: each invalid byte and each NUL
    // became the three bytes of U+FFFD.
    const bool valid = shapes_as_is(line);
    std::string sanitized = valid ? std::string() : sanitize_utf8(line);
    std::string_view text = valid ? line : std::string_view(sanitized);

    // Sized one past the end; marking the end as a cluster start below stops the scan at 294.
    std::vector<double> cluster_advance(text.size() + 1, 0.0);
    std::vector<char> cluster_start(text.size() + 1, 0);
    shape_items(fonts, text, style, size, [&](PangoItem* item, PangoGlyphString* glyphs) {
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            std::size_t at = static_cast<std::size_t>(item->offset + glyphs->log_clusters[i]);
            cluster_advance[at] += glyphs->glyphs[i].geometry.width;
            cluster_start[at] = 1;
        }
    });
    cluster_start[text.size()] = 1;

    // Share each cluster's advance among its characters, then sum per byte offset of the
    // original text. Marks take no share: a prefix that ends before a mark is as wide as one
    // that includes it.
    std::vector<double> per_char(text.size() + 1, 0.0);
    // Example: "e" plus a combining acute is a 3-byte cluster of 1024 units. It has 2 characters
    // and 1 base, so the "e" gets 1.0 pixel and the mark gets 0. A cluster of marks alone is split
    // evenly.
    for (std::size_t s = 0; s < text.size();) {
        std::size_t e = s + 1;
        while (!cluster_start[e]) ++e;
        std::size_t chars = 0, bases = 0;
        for (std::size_t i = s; i < e; i += decode_utf8(text, i).length) {
            ++chars;
            if (!g_unichar_ismark(decode_utf8(text, i).code)) ++bases;
        }
        const double advance = cluster_advance[s] / PANGO_SCALE;
        for (std::size_t i = s; i < e; i += decode_utf8(text, i).length) {
            if (bases == 0)
                per_char[i] = advance / static_cast<double>(chars);
            else if (!g_unichar_ismark(decode_utf8(text, i).code))
                per_char[i] = advance / static_cast<double>(bases);
        }
        s = e;
    }

    std::vector<double> prefix(line.size() + 1, 0.0);
    double sum = 0;
    std::size_t t = 0;                    // offset in `text`
    std::size_t cluster_from = SIZE_MAX;  // start of the cluster `q` lies inside
    // Each replaced character took 3 bytes in `text` whatever its length here. The inner bytes of
    // a character repeat the prefix at its start, so a cut inside one counts none of its width.
    for (std::size_t q = 0; q < line.size();) {
        Utf8Char c = decode_utf8(line, q);
        const bool replaced = replaced_for_shaping(c);
        // A cluster starting here closes any open multi-character cluster at this offset.
        if (clusters && cluster_start[t] && cluster_from != SIZE_MAX) {
            clusters->emplace_back(cluster_from, q);
            cluster_from = SIZE_MAX;
        }
        const std::size_t next = t + (replaced ? 3 : c.length);
        // A cluster is opened only when the next offset is not a cluster start, meaning it holds
        // more than one character.
        if (clusters && cluster_start[t] && !cluster_start[next]) cluster_from = q;
        sum += per_char[t];
        t = next;
        for (std::size_t i = 1; i < c.length; ++i) prefix[q + i] = prefix[q];
        q += c.length;
        prefix[q] = sum;
    }
    // A cluster still open at the end runs to the line's end.
    if (clusters && cluster_from != SIZE_MAX) clusters->emplace_back(cluster_from, line.size());
    return prefix;
}

}  // namespace qv
