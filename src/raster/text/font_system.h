#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pango/pango.h>

#include "raster/text/text_style.h"

namespace qv {

// A font the layouts refer to by index: one face at one size, as the shaper chose it.
struct FontFace {
    PangoFont* font = nullptr;  // owned reference
    std::string file;
    int index = 0;
    double pixel_size = 0;
    float ascent = 0;   // pixels above the baseline
    float descent = 0;  // pixels below it
};

// The platform text engine: a private fontconfig configuration holding the system fonts and
// the embedded Roboto Medium, a Pango font map and context bound to it, the locale used for
// fallback, and FreeType faces for glyph images. Used by one thread at a time.
class FontSystem {
public:
    FontSystem(const FontSystem&) = delete;
    FontSystem& operator=(const FontSystem&) = delete;
    ~FontSystem();

    PangoContext* context() const { return context_; }
    const std::string& locale() const { return locale_; }
    bool has_embedded_font() const { return embedded_fd_ >= 0; }

    // The description of a style at a size in pixels.
    const PangoFontDescription* description(TextStyle style, float size);
    // The index of a shaper's font in `faces()`, registering it on first sight.
    std::uint32_t face_index(PangoFont* font);
    const std::vector<FontFace>& faces() const { return faces_; }
    // The font a style uses for text it covers (for the metrics of empty lines).
    std::uint32_t primary_face(TextStyle style, float size);
    // A FreeType face for a registered font, sized to it; null when the file cannot be read.
    FT_Face ft_face(std::uint32_t face);

    // Another font system over the same fonts and locale, which shapes and renders every
    // text as this one does, for another thread to use alongside it. Its face indices are
    // its own.
    std::unique_ptr<FontSystem> sibling() const;

    friend std::unique_ptr<FontSystem> load_font_system_for_locale(std::string locale);
    friend std::unique_ptr<FontSystem> load_font_system_over(FcConfig* system_fonts, std::string locale);

private:
    FontSystem() = default;
    static std::unique_ptr<FontSystem> over(FcConfig* config, int embedded_fd, bool owns_embedded_fd,
                                            std::string locale);

    FcConfig* config_ = nullptr;
    PangoFontMap* font_map_ = nullptr;
    PangoContext* context_ = nullptr;
    int embedded_fd_ = -1;
    bool owns_embedded_fd_ = false;
    std::string locale_;
    PangoFontDescription* descriptions_[2] = {nullptr, nullptr};
    std::vector<FontFace> faces_;
    std::unordered_map<PangoFont*, std::uint32_t> face_of_font_;
    std::unordered_map<std::uint64_t, std::uint32_t> primary_faces_;
    FT_Library ft_ = nullptr;
    std::unordered_map<std::string, FT_Face> ft_faces_;  // by file and index
    FT_Face sized_face_ = nullptr;
    double sized_to_ = 0;
};

// Loads the font database (the fontconfig configuration's folders, else the standard font
// folders), registers the embedded Roboto Medium and sets the locale from the environment.
// Never fails: without fonts on the system, the embedded one still serves every text.
std::unique_ptr<FontSystem> load_font_system();
std::unique_ptr<FontSystem> load_font_system_for_locale(std::string locale);
// A font system over the fonts of another fontconfig configuration (a machine's fonts
// other than this one's), with the embedded Roboto Medium registered into it.
std::unique_ptr<FontSystem> load_font_system_over(FcConfig* system_fonts, std::string locale);

// The locale for font fallback: the first set and non-empty of LANGUAGE (its first entry),
// LC_ALL, LC_MESSAGES and LANG as a BCP 47 tag; "en-US" when none is set.
std::string font_locale_from_environment();
// "zh_TW.UTF-8@euro" -> "zh-TW"; empty for "C" and "POSIX".
std::string bcp47_from_posix_locale(std::string_view locale);

}  // namespace qv
