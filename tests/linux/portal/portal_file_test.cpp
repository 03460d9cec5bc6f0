/*
 * Checks take_portal_file, which reads the PNG a screenshot portal left on disk, decodes it, and
 * deletes that file. It also checks png_header_size, which reads the image size from a PNG header
 * through a descriptor. Test files are encoded with encode_png_bgra into temporary folders. The
 * cases cover a good file, a file that is not a PNG, paths that are not regular files, a symbolic
 * link, an optional size callback, bad headers and a missing file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/png/png_decoder.h"
#include "core/png/png_encoder.h"
#include "linux/files/files_test_support.h"
#include "linux/portal/portal_file.h"

namespace {

namespace fs = std::filesystem;

// A 3 × 2 image at 4 bytes per pixel, so 24 bytes, all opaque.
qv::BgraImage small_image() {
    qv::BgraImage image;
    image.width = 3;
    image.height = 2;
    image.pixels = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255};
    return image;
}

void write_png(const fs::path& path, const qv::BgraImage& image) {
    auto png = qv::encode_png_bgra(image);
    // A failed ASSERT returns only from this helper, so the calling test goes on and fails on its
    // own later checks.
    ASSERT_TRUE(png);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
}

TEST(PortalFile, ReadsThePngAndDeletesIt) {
    qv::test::TempFolder folder;
    const fs::path file = folder / "screenshot.png";
    write_png(file, small_image());
    auto image = qv::take_portal_file(file);
    ASSERT_TRUE(image) << image.error().display();
    EXPECT_EQ(*image, small_image());
    EXPECT_FALSE(fs::exists(file));
}

TEST(PortalFile, ANonPngFileIsDeletedWithTheDecoderError) {
    qv::test::TempFolder folder;
    const fs::path file = folder / "screenshot.png";
    qv::test::write_text(file, "not a picture");
    auto image = qv::take_portal_file(file);
    ASSERT_FALSE(image);
    // The error must come from the decoder, not from the refusal of an unexpected path, and the
    // file is still removed.
    EXPECT_NE(image.error().display(), "unexpected screenshot location");
    EXPECT_FALSE(fs::exists(file));
}

TEST(PortalFile, WhatIsNotARegularFileIsRefusedAndLeftAlone) {
    qv::test::TempFolder folder;
    const fs::path fifo = folder / "fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path directory = folder / "folder.png";
    fs::create_directory(directory);
    // A FIFO with no writer would block a plain open() for ever.
    for (const fs::path& path : {fifo, directory, fs::path("/dev/zero")}) {
        auto image = qv::take_portal_file(path);
        ASSERT_FALSE(image) << path;
        EXPECT_EQ(image.error().display(), "unexpected screenshot location") << path;
        EXPECT_TRUE(fs::exists(path)) << path;
    }
}

TEST(PortalFile, OnlyTheFileThatWasReadIsDeleted) {
    qv::test::TempFolder folder;
    // A link to someone's file: the picture may be read, but the link names another inode,
    // so neither the link nor its target is removed.
    const fs::path target = folder / "precious.png";
    write_png(target, small_image());
    const fs::path link = folder / "link.png";
    fs::create_symlink(target, link);
    // The link itself is read, which yields the picture, but neither the link nor its target is
    // deleted.
    auto image = qv::take_portal_file(link);
    ASSERT_TRUE(image) << image.error().display();
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(link));
}

TEST(PortalFile, TheSizeIsToldFromTheHeaderAndTheWholeFileIsStillDecoded) {
    qv::test::TempFolder folder;
    const fs::path file = folder / "screenshot.png";
    write_png(file, small_image());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> told;
    // The callback is called exactly once, with the header's size, and the whole image is still
    // decoded afterwards.
    auto image = qv::take_portal_file(file, [&](std::uint32_t w, std::uint32_t h) { told.emplace_back(w, h); });
    ASSERT_TRUE(image) << image.error().display();
    EXPECT_EQ(*image, small_image());
    EXPECT_EQ(told, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, 2}}));
}

TEST(PortalFile, AHeaderThatAnnouncesNoUsableSizeGivesNone) {
    qv::test::TempFolder folder;
    auto png = qv::encode_png_bgra(small_image());
    ASSERT_TRUE(png);
    const std::string good(png->begin(), png->end());
    auto with_size = [&](std::uint32_t w, std::uint32_t h) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i) {
            // A PNG has an 8-byte signature, then a 4-byte chunk length and a 4-byte type, so the
            // IHDR width starts at byte 16 and the height at byte 20. Both are big-endian: i = 0
            // writes the top byte.
            bytes[16 + i] = char(w >> (24 - 8 * i));
            bytes[20 + i] = char(h >> (24 - 8 * i));
        }
        return bytes;
    };
    std::string not_header = good;
    // Byte 12 is the first letter of the first chunk's type, so the file no longer starts with
    // IHDR.
    not_header[12] = 'X';
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a PNG", "not a picture at all, but long enough"},
        {"cut inside the header", good.substr(0, 20)},
        {"first chunk not the header", not_header},
        {"zero width", with_size(0, 2)},
        {"more pixels than any image decoded", with_size(1u << 16, 1u << 16)},
        {"a side over the limit", with_size(qv::png_max_side + 1, 1)},
    };
    // The cases include a zero side, 65536 × 65536 (2^32 pixels), and a side one over
    // png_max_side. png_header_size must give no size for each, without decoding.
    for (const auto& c : cases) {
        const fs::path file = folder / "header.png";
        qv::test::write_text(file, c.bytes);
        // The same file name is rewritten for each case and opened read-only; the descriptor is
        // closed before the next case.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(qv::png_header_size(fd), std::nullopt) << c.name;
        ::close(fd);
    }
}

TEST(PortalFile, AMissingFileGivesTheSystemError) {
    qv::test::TempFolder folder;
    auto image = qv::take_portal_file(folder / "missing.png");
    ASSERT_FALSE(image);
    // The underlying system error code is kept, rather than being replaced by a generic message.
    EXPECT_EQ(image.error().code(), ENOENT);
}

}  // namespace
