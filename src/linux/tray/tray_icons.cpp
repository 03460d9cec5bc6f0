/*
 * Decodes the tray's PNG pictures into the ARGB pixmaps a StatusNotifierItem host reads, and skips
 * any picture that fails to decode. build_tray_icons drives next_tray_icon, which moves a shared
 * position past each picture it tries.
 */
#include "linux/tray/tray_icons.h"

#include <png.h>

#include "core/png/png_decoder.h"
#include "linux/tray/tray_icon_pictures.h"

namespace qv {

Result<IconPixmap> decode_tray_icon(std::span<const std::uint8_t> bytes) {
    Result<PngSamples> decoded = read_png_samples(bytes);
    if (!decoded) return fail(decoded.error());
    if (decoded->colour_type != PNG_COLOR_TYPE_RGB_ALPHA || decoded->channels != 4) {
        return fail("icon PNG must be RGBA");
    }
    // Hosts read IconPixmap as ARGB32 in network byte order, alpha not premultiplied.
    IconPixmap icon{static_cast<std::int32_t>(decoded->width), static_cast<std::int32_t>(decoded->height), {}};
    const std::vector<std::uint8_t>& rgba = decoded->samples;
    // Rounds down to whole pixels, so a trailing partial pixel is dropped.
    const std::size_t whole = rgba.size() / 4 * 4;
    icon.argb.resize(whole);
    // Moves alpha to the front: R 10, G 20, B 30, A 255 becomes 255, 10, 20, 30.
    for (std::size_t i = 0; i < whole; i += 4) {
        icon.argb[i] = rgba[i + 3];
        icon.argb[i + 1] = rgba[i];
        icon.argb[i + 2] = rgba[i + 1];
        icon.argb[i + 3] = rgba[i + 2];
    }
    return icon;
}

std::optional<IconPixmap> next_tray_icon(std::span<const std::span<const std::uint8_t>> pictures,
                                         std::size_t* position) {
    while (*position < pictures.size()) {
        // The position advances before decoding, so a picture that failed is not tried again.
        Result<IconPixmap> icon = decode_tray_icon(pictures[(*position)++]);
        if (icon) return std::move(*icon);
    }
    return std::nullopt;
}

std::vector<IconPixmap> build_tray_icons(std::span<const std::span<const std::uint8_t>> pictures) {
    std::vector<IconPixmap> icons;
    std::size_t position = 0;
    while (auto icon = next_tray_icon(pictures, &position)) icons.push_back(std::move(*icon));
    return icons;
}

std::vector<IconPixmap> build_tray_icons() { return build_tray_icons(tray_icon_pictures()); }

}  // namespace qv
