// An editable image whose frame PNG is damaged inside its image data, with every chunk's
// CRC right, as a disk or a copy can damage it: the editor refuses it as damaged and shows
// nothing, rather than opening wrong pixels that a save would then write back.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include <gtest/gtest.h>

#include "core/png/png_chunks.h"
#include "core/png/png_decoder.h"
#include "core/png/png_encoder.h"
#include "core/quorv/container.h"
#include "core/support/bgra_images.h"
#include "linux/editor/editor_app.h"
#include "linux/editor/editor_events.h"
#include "linux/files/files_test_support.h"
#include "linux/launcher/open_document.h"
#include "support/desktop/idle_loop.h"
#include "text/current_language.h"

namespace qv::test {
namespace {

class OneMonitorLoop : public IdleLoop {
public:
    std::vector<shell::Monitor> monitors() const override {
        return {shell::Monitor{.id = 1, .name = "A", .x = 0, .y = 0, .width = 1000, .height = 800}};
    }
};

// Two strips of our own encoder: rows of flat colour and of noise.
BgraImage frame_picture(std::uint32_t width, std::uint32_t height) {
    BgraImage image = test::sized_image(width, height);
    std::uint32_t state = 5;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        state = state * 1664525u + 1013904223u;
        const bool noisy = (i / 4 / width) % 8 < 3;
        image.pixels[i] = noisy ? static_cast<std::uint8_t>(state >> 24) : 180;
        image.pixels[i + 1] = static_cast<std::uint8_t>(i / 4 % width);
        image.pixels[i + 2] = 90;
        image.pixels[i + 3] = 255;
    }
    return image;
}

// Whether zlib inflates the image data of `file` whole into rows whose filter types are
// all valid, and then finds only its checksum wrong.
bool only_the_checksum_tells(const std::vector<std::uint8_t>& file, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> stream;
    walk_png_chunks(file, [&](const PngChunk& chunk) {
        if (chunk.is("IDAT")) stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    });
    const std::size_t row = std::size_t{width} * 3 + 1;
    std::vector<std::uint8_t> rows(row * height);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = rows.data();
    z.avail_out = static_cast<uInt>(rows.size());
    const int result = inflate(&z, Z_FINISH);
    const bool checksum_only =
        result == Z_DATA_ERROR && z.avail_out == 0 && z.msg != nullptr && std::string(z.msg) == "incorrect data check";
    inflateEnd(&z);
    if (!checksum_only) return false;
    for (std::size_t at = 0; at < rows.size(); at += row)
        if (rows[at] > 4) return false;
    return true;
}

TEST(EditorDamagedFrame, AFrameDamagedBehindValidCrcsIsRefusedAsDamaged) {
    set_current_language(Language::English);
    const std::uint32_t w = 420, h = 420;
    auto frame = encode_png_bgra(frame_picture(w, h));
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(read_png_bgra(*frame, w, h).has_value());

    // One bit flipped in the first strip's data, its chunk's CRC made right: the first
    // such flip, from the middle of the chunk on, after which the stream still inflates to
    // rows of valid filter types and only its checksum tells the damage, as a file whose
    // pixels would otherwise open with a corrupted band.
    const auto idat = png_chunk_at(*frame, 8 + 25);
    ASSERT_TRUE(idat && idat->is("IDAT"));
    const std::size_t data_at = idat->offset + png_chunk_head_bytes, length = idat->data.size();
    std::vector<std::uint8_t> damaged;
    for (std::size_t at = data_at + length / 2; at < data_at + length && damaged.empty(); ++at) {
        std::vector<std::uint8_t> candidate = *frame;
        candidate[at] ^= 0x10;
        if (only_the_checksum_tells(candidate, w, h)) damaged = std::move(candidate);
    }
    ASSERT_FALSE(damaged.empty());
    const std::uint32_t crc = png_crc(0, std::span<const std::uint8_t>(&damaged[idat->offset + 4], 4 + length));
    for (int i = 0; i < 4; ++i) damaged[data_at + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    *frame = std::move(damaged);

    const std::string scene = "frame " + std::to_string(w) + " " + std::to_string(h) + "\norigin 0 0\nregion 0 0 " +
                              std::to_string(w) + " " + std::to_string(h) + "\nlast 0\n";
    auto visible = encode_png_bgra(frame_picture(8, 8));
    ASSERT_TRUE(visible.has_value());
    auto document = embed_document_chunk(*visible, document_payload(1, scene, *frame));
    ASSERT_TRUE(document.has_value());
    TempFolder folder;
    const auto path = folder / "damaged.quorv";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(document->data()), document->size());

    // The container itself is whole: only decoding the frame finds the damage.
    auto loaded = load_document(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
    EditorApp app;
    app.run.opened_document = OpenedDocumentArg{path.string(), std::move(loaded->scene), std::move(loaded->frame_png)};
    OneMonitorLoop loop;
    editor_resumed(app, loop);
    ASSERT_TRUE(app.run.first_error.has_value());
    EXPECT_EQ(app.run.first_error->display(), "This editable image is damaged and cannot be opened for editing.");
    EXPECT_FALSE(app.edit.document_opened);
}

}  // namespace
}  // namespace qv::test
