// An editable image whose frame PNG is damaged inside its image data, with every chunk's
// CRC right, as a disk or a copy can damage it: the editor refuses it as damaged and shows
// nothing, rather than opening wrong pixels that a save would then write back.

#include <fstream>
#include <memory>
#include <string>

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

TEST(EditorDamagedFrame, AFrameDamagedBehindValidCrcsIsRefusedAsDamaged) {
    set_current_language(Language::English);
    const std::uint32_t w = 420, h = 420;
    auto frame = encode_png_bgra(frame_picture(w, h));
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(read_png_bgra(*frame, w, h).has_value());

    // One bit flipped in the middle of the first strip's data, its chunk's CRC made right.
    const auto idat = png_chunk_at(*frame, 8 + 25);
    ASSERT_TRUE(idat && idat->is("IDAT"));
    const std::size_t data_at = idat->offset + png_chunk_head_bytes, length = idat->data.size();
    (*frame)[data_at + length / 2] ^= 0x10;
    const std::uint32_t crc = png_crc(0, std::span<const std::uint8_t>(&(*frame)[idat->offset + 4], 4 + length));
    for (int i = 0; i < 4; ++i) (*frame)[data_at + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));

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
    app.opened_document = OpenedDocumentArg{path.string(), std::move(loaded->scene), std::move(loaded->frame_png)};
    OneMonitorLoop loop;
    editor_resumed(app, loop);
    ASSERT_TRUE(app.first_error.has_value());
    EXPECT_EQ(app.first_error->display(), "This editable image is damaged and cannot be opened for editing.");
    EXPECT_FALSE(app.edit.document_opened);
}

}  // namespace
}  // namespace qv::test
