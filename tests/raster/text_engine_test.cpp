/*
 * Tests the text engine: which font files and families serve each style, how multi-line and
 * malformed texts measure, the layout cache's keys, its least-recently-used eviction and its byte
 * bound, the locale read from the environment, fallback to CJK faces, sibling font systems shaping
 * on another thread, and the background font thread. Read-only tests measure through one shared
 * engine. Tests that count cache entries or replace the key function use a fresh engine, so their
 * counts start from nothing.
 */
#include "raster/text/text_engine.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "raster/text/font_system.h"
#include "raster/text/font_thread.h"
#include "raster/text/layout_key.h"
#include "raster/text/shaped_line.h"
#include "support/fonts/fonts.h"
#include "support/temp_folder.h"

namespace qv {
namespace {

TEST(TextEngine, EmbeddedRobotoServesTheAnnotationStyle) {
    TextEngine& engine = test::shared_engine();
    ASSERT_TRUE(engine.font_system->has_embedded_font());
    EXPECT_EQ(font_families_used(engine, "Hello", TextStyle::Annotation, 24), std::vector<std::string>{"Roboto"});
    auto files = font_files_used(engine, "Hello", TextStyle::Annotation, 24);
    ASSERT_EQ(files.size(), 1u);
    // The embedded font is reached through a /proc/self/fd/ path, an open file descriptor, rather
    // than through an installed file.
    EXPECT_EQ(files[0].rfind("/proc/self/fd/", 0), 0u) << files[0];
    EXPECT_EQ(font_families_used(engine, "Hello", TextStyle::Interface, 24), std::vector<std::string>{"DejaVu Sans"});
}

// `font` (a TrueType file) renamed: its family names become `family` and its weight class
// `weight`, as if it were another font of that family installed on the machine.
std::string renamed_font(const std::string& font, std::string_view family, std::uint16_t weight) {
    // Reads the whole file, then edits it as a TrueType font. Every read goes through at(), so a
    // truncated file throws std::out_of_range instead of reading past the end.
    std::ifstream in(font, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reads the big-endian 16-bit value at a byte offset.
    auto u16 = [&](std::size_t at) {
        return std::size_t{std::uint8_t(bytes.at(at))} << 8 | std::uint8_t(bytes.at(at + 1));
    };
    auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    auto put16 = [&](std::size_t at, std::size_t v) {
        bytes.at(at) = char(v >> 8);
        bytes.at(at + 1) = char(v & 0xff);
    };
    // The table count sits at byte 4 of the header. Table records of 16 bytes start at byte 12,
    // each with its tag first and the table's offset at +8.
    for (std::size_t t = 0, tables = u16(4); t < tables; ++t) {
        const std::size_t record = 12 + 16 * t;
        const std::string tag = bytes.substr(record, 4);
        const std::size_t at = u32(record + 8);
        // The weight class is 2 bytes at offset 4 of the OS/2 table.
        if (tag == "OS/2") put16(at + 4, weight);
        if (tag != "name") continue;
        // The name table holds its record count at +2 and the start of its string storage at +4.
        // Its records, 12 bytes each, begin at +6.
        const std::size_t strings = at + u16(at + 4);
        for (std::size_t n = 0, count = u16(at + 2); n < count; ++n) {
            const std::size_t name = at + 6 + 12 * n;
            if (u16(name + 6) != 1 && u16(name + 6) != 16) continue;  // family names
            const bool wide = u16(name) == 0 || u16(name) == 3;       // UTF-16BE
            std::string renamed;
            for (char c : family) {
                // Putting a NUL before each character gives UTF-16BE for ASCII names: "Roboto"
                // becomes 12 bytes.
                if (wide) renamed.push_back('\0');
                renamed.push_back(c);
            }
            // The new name is written over the old one in place, so it must fit in the old length;
            // otherwise the font would be corrupted.
            if (renamed.size() > u16(name + 8)) throw std::runtime_error("family name too long");
            bytes.replace(strings + u16(name + 10), renamed.size(), renamed);
            // Shrinks the record's length to the new name; old bytes past it stay in the file but
            // fall outside the record.
            put16(name + 8, renamed.size());
        }
    }
    return bytes;
}

// The annotation font is the embedded one even where an installed font of the same family
// and weight, shaped differently, would match just as well; characters it lacks still
// come from the installed fonts.
TEST(TextEngine, AnInstalledRobotoNeverReplacesTheEmbeddedOne) {
    const test::TempFolder temp("qv-fonts");
    const std::filesystem::path& folder = temp.path();
    {
        std::ofstream(folder / "Roboto-Medium.ttf", std::ios::binary)
            << renamed_font("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "Roboto", 500);
        // Fontconfig sees only the temporary folder and one CJK folder, and keeps its cache in the
        // temporary folder, so the host's fonts cannot affect the outcome.
        std::ofstream(folder / "fonts.conf")
            << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\"><fontconfig>"
            << "<dir>" << folder.string() << "</dir><dir>/usr/share/fonts/truetype/wqy</dir>"
            << "<cachedir>" << (folder / "cache").string() << "</cachedir></fontconfig>";
    }
    FcConfig* installed = FcConfigCreate();
    ASSERT_TRUE(
        FcConfigParseAndLoad(installed, reinterpret_cast<const FcChar8*>((folder / "fonts.conf").c_str()), FcTrue));
    ASSERT_TRUE(FcConfigBuildFonts(installed));
    // The fake is what the machine calls Roboto Medium.
    FcPattern* request = FcNameParse(reinterpret_cast<const FcChar8*>("Roboto:weight=medium"));
    FcConfigSubstitute(installed, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result;
    FcPattern* match = FcFontMatch(installed, request, &result);
    ASSERT_NE(match, nullptr);
    FcChar8* file = nullptr;
    FcPatternGetString(match, FC_FILE, 0, &file);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file)), (folder / "Roboto-Medium.ttf").string());
    FcPatternDestroy(match);
    FcPatternDestroy(request);
    {
        // The engine lives in this block so that it is destroyed before the configuration it was
        // built over.
        TextEngine engine(load_font_system_over(installed, "en-US"));
        for (const char* text : {"Annotation text", "AVATAR office 0123", "Ünïcödé ½"}) {
            SCOPED_TRACE(text);
            // Equal measurements with the shared engine's embedded font show the fake was not used
            // for shaping. The fake has other glyph shapes, so any use of it would change the
            // width.
            EXPECT_EQ(measure_text(engine, text, TextStyle::Annotation, 24),
                      measure_text(test::shared_engine(), text, TextStyle::Annotation, 24));
            for (const std::string& used : font_files_used(engine, text, TextStyle::Annotation, 24))
                EXPECT_EQ(used.rfind("/proc/self/fd/", 0), 0u) << used;
        }
        EXPECT_EQ(font_families_used(engine, "Hello", TextStyle::Annotation, 24), std::vector<std::string>{"Roboto"});
        // Chinese is not in Roboto: the installed fonts still supply it.
        EXPECT_EQ(font_families_used(engine, "中文", TextStyle::Annotation, 24),
                  std::vector<std::string>{"WenQuanYi Micro Hei"});
    }
    FcConfigDestroy(installed);
}

// Line count is one more than the number of newlines: a trailing newline adds an empty line.
// Neither a carriage return nor the escaped multibyte character in the last case starts a new
// line.
TEST(TextEngine, EmptyAndMultiLineTextsMeasureWholeLines) {
    TextEngine& engine = test::shared_engine();
    struct Case {
        const char* text;
        TextStyle style;
        double size;
        int lines;
    };
    for (const Case& c : {Case{"", TextStyle::Annotation, 20, 1}, Case{"", TextStyle::Interface, 20, 1},
                          Case{"ab\ncd", TextStyle::Annotation, 20, 2}, Case{"ab\n", TextStyle::Annotation, 10, 2},
                          Case{"\n\n\n", TextStyle::Interface, 16, 4},
                          Case{"a\rb\xE2\x80\xA8"
                               "c",
                               TextStyle::Annotation, 20, 1}}) {
        SCOPED_TRACE(c.text);
        auto [w, h] = measure_text(engine, c.text, c.style, c.size);
        const float lh = line_height(c.style, static_cast<float>(c.size));
        // The height is computed in float and then widened, as the engine computes it, so exact
        // equality holds.
        EXPECT_EQ(h, static_cast<double>(static_cast<float>(c.lines - 1) * lh + lh));
        if (*c.text == '\0') {
            EXPECT_EQ(w, 0.0);
        }
    }
    // One line at size 20 and two lines at size 10 both come to 24, a line height of 1.2 times the
    // size.
    EXPECT_EQ(measure_text(engine, "", TextStyle::Annotation, 20).second, 24.0);
    EXPECT_EQ(measure_text(engine, "x\ny", TextStyle::Annotation, 10).second, 24.0);

    // A two-line text is as wide as its wider line.
    double wide = measure_text(engine, "wide line here", TextStyle::Annotation, 20).first;
    double narrow = measure_text(engine, "ab", TextStyle::Annotation, 20).first;
    EXPECT_GT(wide, narrow);
    EXPECT_EQ(measure_text(engine, "ab\nwide line here", TextStyle::Annotation, 20).first, wide);
    EXPECT_EQ(measure_text(engine, "wide line here\nab", TextStyle::Annotation, 20).first, wide);
    // Widths grow with the size and carry fractions (no hinting, no rounding).
    EXPECT_NEAR(measure_text(engine, "wide line here", TextStyle::Annotation, 40).first, 2 * wide, 0.01);
}

TEST(TextEngine, LayoutCacheFindsEqualRequestsOnly) {
    TextEngine engine = test::fresh_engine();
    measure_text(engine, "same", TextStyle::Annotation, 24);
    measure_text(engine, "same", TextStyle::Annotation, 24);
    EXPECT_EQ(engine.layout_cache.size(), 1u);
    measure_text(engine, "same", TextStyle::Annotation, 24.5);
    EXPECT_EQ(engine.layout_cache.size(), 2u);
    // Two doubles that round to one float are one request.
    measure_text(engine, "same", TextStyle::Annotation, 24.000000001);
    EXPECT_EQ(engine.layout_cache.size(), 2u);
    measure_text(engine, "same", TextStyle::Interface, 24);
    EXPECT_EQ(engine.layout_cache.size(), 3u);
}

TEST(TextEngine, LayoutCacheEvictsTheLeastRecentlyUsed) {
    TextEngine engine = test::fresh_engine();
    std::vector<std::uint64_t> keys;
    const std::size_t full = TextEngine::layout_cache_limit;
    for (std::size_t i = 0; i < full; ++i)
        keys.push_back(layout_text(engine, std::to_string(i), TextStyle::Annotation, 12));
    ASSERT_EQ(engine.layout_cache.size(), full);
    // A hit while full keeps everything and makes "0" the most recently used.
    EXPECT_EQ(layout_text(engine, "0", TextStyle::Annotation, 12), keys[0]);
    EXPECT_EQ(engine.layout_cache.size(), full);
    // New texts push out the oldest unused ones, "1" then "2", and nothing else.
    const std::uint64_t fresh = layout_text(engine, "new", TextStyle::Annotation, 12);
    layout_text(engine, "newer", TextStyle::Annotation, 12);
    EXPECT_EQ(engine.layout_cache.size(), full);
    EXPECT_THROW((void)engine.layout_cache.at(keys[1]), std::out_of_range);
    EXPECT_THROW((void)engine.layout_cache.at(keys[2]), std::out_of_range);
    for (std::size_t i : {std::size_t{0}, std::size_t{3}, full - 1})
        EXPECT_EQ(engine.layout_cache.at(keys[i]).text, std::to_string(i));
    EXPECT_EQ(layout_entry(engine, fresh).text, "new");
    // An evicted text comes back laid out as before.
    TextEngine other = test::fresh_engine();
    // A fresh engine gives the reference measurement for an evicted text laid out again.
    EXPECT_EQ(measure_text(engine, "1", TextStyle::Annotation, 12),
              measure_text(other, "1", TextStyle::Annotation, 12));
}

TEST(TextEngine, LayoutCacheHoldsABoundedNumberOfBytes) {
    LayoutCache cache(SeededKeyHash{7});
    const auto entry = [](std::uint64_t key, std::size_t glyphs) {
        LayoutEntry e{key, TextStyle::Annotation, 12, std::to_string(key), 0, 0, {}};
        e.layout.lines.push_back({std::vector<PlacedGlyph>(glyphs), 0, 0});
        return e;
    };
    // At most 100 entries and 100000 bytes. Each big entry holds a quarter of the byte limit in
    // glyphs alone, so only three of them fit beside the small entry "1".
    constexpr std::size_t limit = 100, byte_limit = 100'000, big = byte_limit / 4 / sizeof(PlacedGlyph);
    cache.insert(entry(1, 1), limit, byte_limit);
    for (std::uint64_t key = 10; key < 16; ++key) {
        cache.insert(entry(key, big), limit, byte_limit);
        // Touching "1" after each insert keeps it the most recently used, so the big entries are
        // the ones evicted.
        ASSERT_NE(cache.touch(1), nullptr);  // kept in use
        EXPECT_LE(cache.bytes(), byte_limit);
    }
    // Of keys 10 to 15, only 13, 14 and 15 remain.
    EXPECT_EQ(cache.size(), 4u);  // "1" and the three newest big ones
    EXPECT_THROW((void)cache.at(12), std::out_of_range);
    EXPECT_EQ(cache.at(15).text, "15");
    // An entry beyond the bound alone stays while it is the newest; replacing it under its
    // key gives its bytes back.
    cache.insert(entry(20, 2 * byte_limit / sizeof(PlacedGlyph)), limit, byte_limit);
    EXPECT_EQ(cache.size(), 1u);
    cache.insert(entry(20, 1), limit, byte_limit);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_LT(cache.bytes(), 1000u);
}

TEST(TextEngine, CollidingKeysStillMeasureEachText) {
    TextEngine engine = test::fresh_engine();
    const auto honest_short = measure_text(engine, "i", TextStyle::Annotation, 30);
    const auto honest_long = measure_text(engine, "MMMMMM\nMM", TextStyle::Annotation, 30);
    const auto honest_interface = measure_text(engine, "i", TextStyle::Interface, 30);
    ASSERT_NE(honest_short, honest_interface);
    engine.layout_cache.clear();
    // Every request now gets key 42, so all of them share one cache slot.
    engine.key_fn = [](TextStyle, float, std::string_view) -> std::uint64_t { return 42; };
    // Correct results under a shared key mean a hit is used only when the stored text and style
    // match the request; otherwise the text is laid out again.
    EXPECT_EQ(measure_text(engine, "i", TextStyle::Annotation, 30), honest_short);
    EXPECT_EQ(measure_text(engine, "MMMMMM\nMM", TextStyle::Annotation, 30), honest_long);
    EXPECT_EQ(engine.layout_cache.size(), 1u);
    // The slot holds the most recently laid-out request.
    EXPECT_EQ(engine.layout_cache.at(42).text, "MMMMMM\nMM");
    EXPECT_EQ(measure_text(engine, "i", TextStyle::Annotation, 30), honest_short);
    // The same text in another style collides too and must not be taken for the first.
    EXPECT_EQ(measure_text(engine, "i", TextStyle::Interface, 30), honest_interface);
}

TEST(TextEngine, LayoutKeyIsSipHash13OfStyleSizeTextAndEnd) {
    // Values from an independent implementation checked against SipHash's published vectors;
    // the three inputs exercise an empty tail, a partial tail and several full blocks.
    EXPECT_EQ(layout_key(TextStyle::Annotation, 24.0f, "Hello"), 0x117cd81d42550b6bULL);
    EXPECT_EQ(layout_key(TextStyle::Interface, 13.5f, ""), 0xc9c7520a9a735415ULL);
    EXPECT_EQ(layout_key(TextStyle::Annotation, 300.0f, "abcdefghijklmnopqrstuvwxyz"), 0xc5604db796cd1066ULL);
}

TEST(TextEngine, LayoutKeyCoversStyleSizeAndText) {
    const std::uint64_t base = layout_key(TextStyle::Annotation, 24.0f, "abc");
    EXPECT_EQ(base, layout_key(TextStyle::Annotation, 24.0f, "abc"));
    EXPECT_NE(base, layout_key(TextStyle::Interface, 24.0f, "abc"));
    EXPECT_NE(base, layout_key(TextStyle::Annotation, 24.5f, "abc"));
    EXPECT_NE(base, layout_key(TextStyle::Annotation, 24.0f, "abd"));
    // A byte added at the end changes the key, so texts that differ only in their tail are told
    // apart.
    EXPECT_NE(base, layout_key(TextStyle::Annotation, 24.0f, "abc\xFF"));
}

TEST(TextEngine, InvalidBytesAndOddSizesAreHarmless) {
    TextEngine& engine = test::shared_engine();
    // The two invalid bytes still take up width, and the text stays one line of 24.
    auto [w, h] = measure_text(engine, "ok \xFF\xC3 end", TextStyle::Annotation, 20);
    EXPECT_GT(w, measure_text(engine, "ok  end", TextStyle::Annotation, 20).first);
    EXPECT_EQ(h, 24.0);
    // Control characters, a NUL among them, are laid out like any other character.
    const std::string controls("a\0b\x01\x7f\x1b[0m\tc", 11);
    EXPECT_EQ(measure_text(engine, controls, TextStyle::Annotation, 20).second, 24.0);
    // Zero, negative, huge and NaN sizes must still give a width that is a number.
    for (double size : {0.0, -5.0, 1e300, std::nan("")}) {
        auto m = measure_text(engine, "text", TextStyle::Annotation, size);
        EXPECT_FALSE(std::isnan(m.first)) << size;
    }
}

TEST(FontLocale, ComesFromTheFirstSetVariable) {
    struct Case {
        const char *language, *lc_all, *lc_messages, *lang, *expected;
    };
    // Expected results: LC_ALL wins over LC_MESSAGES and LANG; empty values count as unset;
    // codeset and modifier are dropped and the underscore becomes a hyphen; "C.UTF-8" and no value
    // at all give en-US. With LANGUAGE ":fr", the answer comes from LANG.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "en-US"},          {"", "", "", "", "en-US"},
        {"zh_TW:en", "de_DE.UTF-8", nullptr, nullptr, "zh-TW"}, {":fr", nullptr, nullptr, "pt_BR.UTF-8", "pt-BR"},
        {nullptr, "ja_JP.UTF-8", "ko_KR", "de_DE", "ja-JP"},    {nullptr, nullptr, "ko_KR.UTF-8", "de_DE", "ko-KR"},
        {nullptr, nullptr, nullptr, "sr_RS@latin", "sr-RS"},    {nullptr, nullptr, nullptr, "C.UTF-8", "en-US"},
    };
    // The four variables are saved first and restored at the end, so other tests see the process
    // environment unchanged.
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::string saved[4];
    bool had[4];
    for (int i = 0; i < 4; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    for (const Case& c : cases) {
        const char* values[] = {c.language, c.lc_all, c.lc_messages, c.lang};
        // A null entry unsets its variable, so that variables set by the previous case don't carry
        // over into this one.
        for (int i = 0; i < 4; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        EXPECT_EQ(font_locale_from_environment(), c.expected);
    }
    for (int i = 0; i < 4; ++i) had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

TEST(FontFallback, CjkTextUsesACjkFace) {
    struct Case {
        const char* locale;
        const char* text;
    };
    for (const Case& c : {Case{"zh-CN", "中文"}, Case{"zh-TW", "繁體中文"}, Case{"ja-JP", "日本語のテキスト"},
                          Case{"ko-KR", "한국어"}}) {
        SCOPED_TRACE(c.locale);
        TextEngine engine = test::fresh_engine(c.locale);
        for (TextStyle style : {TextStyle::Annotation, TextStyle::Interface}) {
            auto families = font_families_used(engine, c.text, style, 20);
            // CJK text alone must use exactly one face, the CJK one, in both styles.
            ASSERT_EQ(families.size(), 1u);
            EXPECT_EQ(families[0], "WenQuanYi Micro Hei");
            // Mixed text keeps Latin in the style's own face.
            auto mixed = font_families_used(engine, std::string("Ab ") + c.text, style, 20);
            ASSERT_GE(mixed.size(), 2u);
            // The Latin "Ab " comes first, so the first family must be the style's own.
            EXPECT_EQ(mixed.front(), style == TextStyle::Annotation ? "Roboto" : "DejaVu Sans");
        }
    }
}

TEST(FontFallback, TraditionalChineseGetsAFaceForTaiwan) {
    TextEngine engine = test::fresh_engine("zh-TW");
    auto files = font_files_used(engine, "繁體", TextStyle::Annotation, 20);
    ASSERT_EQ(files.size(), 1u);
    int count = 0;
    // Asks fontconfig which languages the chosen file declares, reading face 0 of it, and requires
    // Traditional Chinese for Taiwan among them.
    FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(files[0].c_str()), 0, nullptr, &count);
    ASSERT_NE(pattern, nullptr);
    FcLangSet* langs = nullptr;
    ASSERT_EQ(FcPatternGetLangSet(pattern, FC_LANG, 0, &langs), FcResultMatch);
    EXPECT_NE(FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-tw")), FcLangDifferentLang);
    FcPatternDestroy(pattern);
}

// Long texts are shaped on several threads, each with a sibling of the engine's fonts: on
// another thread, while the original works on this one, a sibling must shape and render
// every text as the original does, through fallback and with its locale.
TEST(FontSystem, ASiblingOnAnotherThreadShapesAndRendersAsTheOriginal) {
    TextEngine engine = test::fresh_engine("ja-JP");
    // The texts cover Latin kerning and ligature pairs, CJK, emoji sequences, a right-to-left
    // script, complex scripts, stacked combining marks and an invalid byte, so shaping reaches
    // many fallback faces.
    const std::vector<std::string> texts = {
        "AVAVA To Ty office ffi",
        "中文 日本語のテキスト 한국어",
        "\U0001F600\U0001F44D\U0001F3FD flags \U0001F1E9\U0001F1EA",
        "مرحبا بالعالم",
        "\u0915\u094D\u0937\u093F \u0E19\u0E49\u0E33",
        "a\u0301\u0316\u0301\u0316 e\u0302",
        "bad \xff bytes",
    };
    struct Shaped {
        ShapedLine line;
        std::vector<std::string> files;
        std::vector<GlyphImage> images;
    };
    // Each text is shaped in 2 styles at 2 sizes, 4 results per text, which is why the trace below
    // uses texts[i/4]. Each call gets its own GlyphCache, so the two threads share no glyph cache.
    auto shape_all = [&](FontSystem& fonts) {
        GlyphCache cache;
        std::vector<Shaped> out;
        for (const std::string& text : texts)
            for (TextStyle style : {TextStyle::Annotation, TextStyle::Interface})
                for (float size : {9.5f, 24.0f}) {
                    Shaped shaped{shape_line(fonts, text, style, size), {}, {}};
                    for (const PlacedGlyph& g : shaped.line.glyphs) {
                        const FontFace& face = fonts.faces()[g.face];
                        // Identifies a face by file, face index within the file, and pixel size,
                        // so the sibling must resolve to the same face and not just the same
                        // family.
                        shaped.files.push_back(face.file + "#" + std::to_string(face.index) + "@" +
                                               std::to_string(face.pixel_size));
                        // Glyph images are rendered for the subpixel part of each glyph's x, so
                        // both threads render at the same offsets.
                        shaped.images.push_back(cache.get(fonts, {g.face, g.glyph, split_subpixel(g.x).second}));
                    }
                    out.push_back(std::move(shaped));
                }
        return out;
    };
    std::unique_ptr<FontSystem> sibling = engine.font_system->sibling();
    std::vector<Shaped> by_sibling;
    // The sibling shapes on another thread while the original shapes here at the same time.
    // by_sibling is written only by that thread and read only after join.
    std::thread other([&] { by_sibling = shape_all(*sibling); });
    const std::vector<Shaped> by_original = shape_all(*engine.font_system);
    other.join();
    ASSERT_EQ(by_sibling.size(), by_original.size());
    for (std::size_t i = 0; i < by_original.size(); ++i) {
        SCOPED_TRACE(texts[i / 4]);
        const Shaped &a = by_original[i], &b = by_sibling[i];
        EXPECT_EQ(b.line.width, a.line.width);
        EXPECT_EQ(b.line.ascent, a.line.ascent);
        EXPECT_EQ(b.line.descent, a.line.descent);
        ASSERT_EQ(b.line.glyphs.size(), a.line.glyphs.size());
        for (std::size_t k = 0; k < a.line.glyphs.size(); ++k) {
            EXPECT_EQ(b.line.glyphs[k].glyph, a.line.glyphs[k].glyph);
            EXPECT_EQ(b.line.glyphs[k].x, a.line.glyphs[k].x);
            EXPECT_EQ(b.line.glyphs[k].y, a.line.glyphs[k].y);
            EXPECT_EQ(b.files[k], a.files[k]);
            EXPECT_EQ(b.images[k].left, a.images[k].left);
            EXPECT_EQ(b.images[k].top, a.images[k].top);
            EXPECT_EQ(b.images[k].width, a.images[k].width);
            EXPECT_EQ(b.images[k].color, a.images[k].color);
            EXPECT_TRUE(b.images[k].pixels == a.images[k].pixels);
        }
    }
    // Fallback reached other fonts than the style's own.
    std::set<std::string> files;
    for (const Shaped& s : by_original) files.insert(s.files.begin(), s.files.end());
    // More than six distinct face identifiers across both styles and sizes show that fallback
    // reached faces beyond each style's own.
    EXPECT_GT(files.size(), 6u);
}

TEST(FontThread, JoiningYieldsAnEngine) {
    test::pin_fontconfig();
    TextEngine engine = join_font_thread(spawn_font_thread());
    // A nonzero load time shows the fonts were loaded on the spawned thread.
    EXPECT_GT(engine.font_load_time.count(), 0);
    EXPECT_GT(measure_text(engine, "Ag", TextStyle::Annotation, 20).first, 0.0);
}

TEST(FontThread, AThreadThatNeverStartedStillYieldsAnEngine) {
    test::pin_fontconfig();
    // A default FontThread was never started; joining it must still produce a working engine, with
    // zero load time and the embedded family for annotations.
    TextEngine engine = join_font_thread(FontThread{});
    EXPECT_EQ(engine.font_load_time.count(), 0);
    EXPECT_EQ(font_families_used(engine, "Ag", TextStyle::Annotation, 20), std::vector<std::string>{"Roboto"});
}

}  // namespace
}  // namespace qv
