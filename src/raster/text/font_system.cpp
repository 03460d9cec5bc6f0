#include "raster/text/font_system.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

#include "raster/text/embedded_font.h"
#include "raster/text/shaped_line.h"

namespace qv {
namespace {

// The family only the embedded Roboto Medium carries.
constexpr const char* embedded_family = "Quorvelle Embedded Roboto";

// fontconfig reads fonts only from files: the embedded bytes go into an anonymous memory
// file that lives as long as the font system, named through /proc so no disk file exists.
// Its face also gets a family name of its own, which the annotation style asks for: an
// installed font of the family "Roboto" and the same weight would otherwise match as well
// and could be chosen instead, and texts would measure differently from machine to machine.
// "Roboto" stays its first family, the one it is reported under.
int register_embedded_font(FcConfig* config) {
    auto bytes = embedded_roboto_medium();
    int fd = memfd_create("quorvelle-roboto-medium", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
        close(fd);
        return -1;
    }
    if (FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication)) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file &&
                path == reinterpret_cast<const char*>(file))
                FcPatternAddString(fonts->fonts[i], FC_FAMILY, reinterpret_cast<const FcChar8*>(embedded_family));
        }
    }
    return fd;
}

bool has_font_dirs(FcConfig* config) {
    FcStrList* dirs = FcConfigGetFontDirs(config);
    if (!dirs) return false;
    bool any = FcStrListNext(dirs) != nullptr;
    FcStrListDone(dirs);
    return any;
}

FcConfig* load_system_config() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config && has_font_dirs(config)) return config;
    if (!config) config = FcConfigCreate();
    // No usable configuration: scan the usual folders ourselves.
    std::string folders[4] = {"/usr/share/fonts/", "/usr/local/share/fonts/", "", ""};
    if (const char* home = std::getenv("HOME"); home && *home) {
        folders[2] = std::string(home) + "/.fonts";
        folders[3] = std::string(home) + "/.local/share/fonts";
    }
    for (const std::string& folder : folders)
        if (!folder.empty()) FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>(folder.c_str()));
    return config;
}

// The fonts of the system and the embedded font, loaded once per process and shared by
// every font system (each holds a reference). It is made fontconfig's current
// configuration, so the initialisation Pango runs on a thread of its own finds it and does
// not load the whole configuration a second time. The embedded font's memory file lives as
// long as the process, as the configuration naming it may.
struct SharedFonts {
    FcConfig* config = nullptr;
    int embedded_fd = -1;
};

const SharedFonts& shared_fonts() {
    static const SharedFonts fonts = [] {
        SharedFonts loaded;
        loaded.config = load_system_config();
        loaded.embedded_fd = register_embedded_font(loaded.config);
        FcConfigSetCurrent(loaded.config);
        return loaded;
    }();
    return fonts;
}

float to_pixels(int units) { return static_cast<float>(units) / static_cast<float>(PANGO_SCALE); }

}  // namespace

std::string bcp47_from_posix_locale(std::string_view locale) {
    std::size_t end = locale.find_first_of(".@");
    std::string tag(locale.substr(0, end));
    if (tag == "C" || tag == "POSIX" || tag.empty()) return {};
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

std::string font_locale_from_environment() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view v(value);
        if (name[1] == 'A' && name[2] == 'N' && name[3] == 'G' && name[4] == 'U') v = v.substr(0, v.find(':'));
        if (v.empty()) continue;
        std::string tag = bcp47_from_posix_locale(v);
        // "C" and "POSIX" name no language: fall back as if nothing were set.
        return tag.empty() ? "en-US" : tag;
    }
    return "en-US";
}

std::unique_ptr<FontSystem> load_font_system() { return load_font_system_for_locale(font_locale_from_environment()); }

std::unique_ptr<FontSystem> load_font_system_for_locale(std::string locale) {
    const SharedFonts& shared = shared_fonts();
    return FontSystem::over(shared.config, shared.embedded_fd, false, std::move(locale));
}

std::unique_ptr<FontSystem> load_font_system_over(FcConfig* system_fonts, std::string locale) {
    const int embedded_fd = register_embedded_font(system_fonts);
    return FontSystem::over(system_fonts, embedded_fd, true, std::move(locale));
}

std::unique_ptr<FontSystem> FontSystem::over(FcConfig* config, int embedded_fd, bool owns_embedded_fd,
                                             std::string locale) {
    std::unique_ptr<FontSystem> fs(new FontSystem());
    fs->locale_ = std::move(locale);
    fs->config_ = FcConfigReference(config);
    fs->embedded_fd_ = embedded_fd;
    fs->owns_embedded_fd_ = owns_embedded_fd && embedded_fd >= 0;

    fs->font_map_ = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fs->font_map_), fs->config_);
    fs->context_ = pango_font_map_create_context(fs->font_map_);
    pango_context_set_language(fs->context_, pango_language_from_string(fs->locale_.c_str()));
    // Unhinted, unrounded metrics: positions keep their fractions so glyphs can be placed
    // at sub-pixel offsets, and widths do not depend on hinting.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(fs->context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(fs->context_, FALSE);

    fs->descriptions_[0] = pango_font_description_from_string("sans-serif");
    pango_font_description_set_weight(fs->descriptions_[0], PANGO_WEIGHT_NORMAL);
    fs->descriptions_[1] = pango_font_description_new();
    pango_font_description_set_family(fs->descriptions_[1], fs->has_embedded_font() ? embedded_family : "Roboto");
    pango_font_description_set_weight(fs->descriptions_[1], PANGO_WEIGHT_MEDIUM);
    for (auto* d : fs->descriptions_) {
        pango_font_description_set_style(d, PANGO_STYLE_NORMAL);
        pango_font_description_set_stretch(d, PANGO_STRETCH_NORMAL);
    }
    FT_Init_FreeType(&fs->ft_);
    return fs;
}

std::unique_ptr<FontSystem> FontSystem::sibling() const {
    // The configuration and the embedded font's file stay with this system, which owns them.
    return over(config_, embedded_fd_, false, locale_);
}

FontSystem::~FontSystem() {
    for (FontFace& face : faces_)
        if (face.font) g_object_unref(face.font);
    for (auto& [_, face] : ft_faces_)
        if (face) FT_Done_Face(face);
    if (ft_) FT_Done_FreeType(ft_);
    for (auto* d : descriptions_)
        if (d) pango_font_description_free(d);
    if (context_) g_object_unref(context_);
    if (font_map_) g_object_unref(font_map_);
    if (config_) FcConfigDestroy(config_);
    if (owns_embedded_fd_) close(embedded_fd_);
}

const PangoFontDescription* FontSystem::description(TextStyle style, float size) {
    PangoFontDescription* d = descriptions_[style == TextStyle::Annotation ? 1 : 0];
    pango_font_description_set_absolute_size(d, static_cast<double>(size) * PANGO_SCALE);
    return d;
}

std::uint32_t FontSystem::face_index(PangoFont* font) {
    if (auto it = face_of_font_.find(font); it != face_of_font_.end()) return it->second;
    FontFace face;
    face.font = PANGO_FONT(g_object_ref(font));
    if (PANGO_IS_FC_FONT(font)) {
        FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
        FcChar8* file = nullptr;
        if (FcPatternGetString(pattern, FC_FILE, 0, &file) == FcResultMatch && file)
            face.file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(pattern, FC_INDEX, 0, &face.index);
        FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &face.pixel_size);
    }
    PangoFontMetrics* metrics = pango_font_get_metrics(font, pango_context_get_language(context_));
    face.ascent = to_pixels(pango_font_metrics_get_ascent(metrics));
    face.descent = to_pixels(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    auto index = static_cast<std::uint32_t>(faces_.size());
    faces_.push_back(std::move(face));
    face_of_font_.emplace(font, index);
    return index;
}

std::uint32_t FontSystem::primary_face(TextStyle style, float size) {
    std::uint64_t key = (std::uint64_t{static_cast<std::uint8_t>(style)} << 32) | std::bit_cast<std::uint32_t>(size);
    if (auto it = primary_faces_.find(key); it != primary_faces_.end()) return it->second;
    PangoFont* font = pango_context_load_font(context_, description(style, size));
    std::uint32_t index = UINT32_MAX;
    if (font) {
        index = face_index(font);
        g_object_unref(font);
    }
    primary_faces_.emplace(key, index);
    return index;
}

FT_Face FontSystem::ft_face(std::uint32_t index) {
    if (index >= faces_.size() || !ft_) return nullptr;
    const FontFace& face = faces_[index];
    if (face.file.empty()) return nullptr;
    std::string key = face.file + '#' + std::to_string(face.index);
    auto it = ft_faces_.find(key);
    if (it == ft_faces_.end()) {
        FT_Face ft = nullptr;
        if (FT_New_Face(ft_, face.file.c_str(), face.index, &ft) != 0) ft = nullptr;
        it = ft_faces_.emplace(std::move(key), ft).first;
    }
    FT_Face ft = it->second;
    if (!ft) return nullptr;
    if (ft != sized_face_ || face.pixel_size != sized_to_) {
        if (FT_IS_SCALABLE(ft)) {
            double px = std::clamp(face.pixel_size, 1.0 / 64, double{max_shaping_size});
            FT_Set_Char_Size(ft, 0, static_cast<FT_F26Dot6>(std::lround(px * 64)), 72, 72);
        } else if (ft->num_fixed_sizes > 0) {
            // Bitmap-only faces (colour emoji) come in fixed strikes: take the nearest one
            // at or above the size, else the largest; the glyph cache scales the image.
            int best = 0;
            for (int i = 1; i < ft->num_fixed_sizes; ++i) {
                double have = ft->available_sizes[i].y_ppem / 64.0, best_have = ft->available_sizes[best].y_ppem / 64.0;
                bool fits = have >= face.pixel_size, best_fits = best_have >= face.pixel_size;
                if ((fits && (!best_fits || have < best_have)) || (!fits && !best_fits && have > best_have)) best = i;
            }
            FT_Select_Size(ft, best);
        }
        sized_face_ = ft;
        sized_to_ = face.pixel_size;
    }
    return ft;
}

}  // namespace qv
