#include "linux/tray/tray_icons.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "linux/png/png_decoder.h"
#include "linux/tray/tray_icon_pictures.h"

namespace qv {
namespace {

// libpng reports errors by longjmp: the frames between each setjmp and the libpng calls
// hold plain data only, and the png_struct belongs to the caller's frame.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
    char message[200];
};

void on_error(png_structp png, png_const_charp message) {
    auto* input = static_cast<Input*>(png_get_error_ptr(png));
    std::snprintf(input->message, sizeof input->message, "%s", message ? message : "PNG decoding failed");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_input(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<Input*>(png_get_io_ptr(png));
    if (input->size - input->offset < length) png_error(png, "PNG data ends too early");
    std::memcpy(out, input->data + input->offset, length);
    input->offset += length;
}

struct Header {
    png_uint_32 width, height;
    int color_type, bits_per_pixel;
    png_size_t row_bytes;
};

int read_header(png_structp png, png_infop info, Header* header) {
    if (setjmp(png_jmpbuf(png))) return 1;
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->color_type = png_get_color_type(png, info);
    header->bits_per_pixel = png_get_bit_depth(png, info) * png_get_channels(png, info);
    header->row_bytes = png_get_rowbytes(png, info);
    return 0;
}

int read_image(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return 1;
    png_read_image(png, rows);
    return 0;
}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

}  // namespace

Result<IconPixmap> decode_tray_icon(std::span<const std::uint8_t> bytes) {
    Input input{bytes.data(), bytes.size(), 0, {}};
    Reader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, on_error, on_warning);
    if (!reader.png) return fail("out of memory for the PNG decoder");
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return fail("out of memory for the PNG decoder");
    png_set_user_limits(reader.png, png_max_side, png_max_side);
    png_set_read_fn(reader.png, &input, read_input);

    Header header{};
    if (read_header(reader.png, reader.info, &header) != 0) return fail(input.message);
    // The output size is worked out from the transformed format before anything is
    // allocated; an overflowing size fails as "PNG too large".
    const auto size = png_decoded_size(header.width, header.height, static_cast<unsigned>(header.bits_per_pixel),
                                       std::numeric_limits<std::size_t>::max());
    if (!size || *size > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())) {
        return fail("PNG too large");
    }
    if (header.row_bytes * std::uint64_t{header.height} > *size) return fail("PNG too large");
    std::vector<std::uint8_t> decoded;
    std::vector<png_bytep> rows;
    try {
        decoded.assign(*size, 0);
        rows.resize(header.height);
    } catch (const std::bad_alloc&) {
        return fail("PNG too large");
    }
    const std::size_t stride = header.height ? *size / header.height : 0;
    for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = decoded.data() + y * stride;
    if (read_image(reader.png, rows.data()) != 0) return fail(input.message);
    if (header.color_type != PNG_COLOR_TYPE_RGB_ALPHA || header.bits_per_pixel != 32) {
        return fail("icon PNG must be RGBA");
    }

    IconPixmap icon{static_cast<std::int32_t>(header.width), static_cast<std::int32_t>(header.height), {}};
    const std::size_t whole = decoded.size() / 4 * 4;
    icon.argb.resize(whole);
    for (std::size_t i = 0; i < whole; i += 4) {
        icon.argb[i] = decoded[i + 3];
        icon.argb[i + 1] = decoded[i];
        icon.argb[i + 2] = decoded[i + 1];
        icon.argb[i + 3] = decoded[i + 2];
    }
    return icon;
}

std::optional<IconPixmap> next_tray_icon(std::span<const std::span<const std::uint8_t>> pictures,
                                         std::size_t* position) {
    while (*position < pictures.size()) {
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
