/*
 * Tests the reader and writer of quorv documents: a PNG image that carries a quRV chunk whose
 * payload is a version header line, a scene text, and a frame-png line followed by that many image
 * bytes. The helpers build payloads from these parts and embed them into a tiny PNG with
 * embed_document_chunk. The tests then feed whole, cut, bit-flipped or rewritten files to
 * read_quorv_document and compare the DocumentError it returns, or its absence on success. A last
 * group reads seed files from the test data folder and checks each one's scene version.
 */
#include "core/quorv/container.h"

#include <sys/mman.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/quorv/scene_values.h"
#include "scene_samples.h"

namespace qv {
namespace container_test {

using namespace test;

// A minimal scene holding one rectangle object; the first test expects exactly one object back
// from it.
const std::string scene_text =
    "frame 800 600\norigin 0 0\nregion 0 0 800 600\nlast 2\n"
    "object id=1 kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4\n";

// Copies the characters byte for byte, with no terminator, so payload lengths equal the text
// lengths.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> document_with_payload(const std::vector<std::uint8_t>& payload) {
    // Dereferences the optional without a check, so every payload passed here must be one that
    // embedding accepts into the tiny PNG.
    return *embed_document_chunk(tiny_png(), payload);
}

// Concatenates the parts with nothing between them, so each part must carry its own line feeds;
// the hostile cases use this to drop or malform single lines.
std::vector<std::uint8_t> payload_of(const std::string& header, const std::string& scene, const std::string& frame_line,
                                     const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> payload = bytes_of(header + scene + frame_line);
    payload.insert(payload.end(), frame.begin(), frame.end());
    return payload;
}

// A version 1 payload whose frame is the tiny PNG itself, embedded into another copy of the tiny
// PNG.
std::vector<std::uint8_t> good_document() { return document_with_payload(document_payload(1, scene_text, tiny_png())); }

// Reads a big-endian 32-bit value, the byte order PNG uses for chunk lengths; the caller must keep
// at + 3 inside the vector.
std::uint32_t be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

// Offset of the length field of the first chunk of `type`.
std::size_t chunk_offset(const std::vector<std::uint8_t>& file, std::string_view type) {
    // Starts after the 8-byte PNG signature and steps over length, type, data and CRC, which is 12
    // bytes plus the data length; a 13-byte IHDR at 8 puts the next chunk at 33.
    for (std::size_t at = 8; at + 8 <= file.size(); at += 12 + be32(file, at)) {
        if (std::string_view(reinterpret_cast<const char*>(&file[at + 4]), 4) == type) return at;
    }
    // Returns 0 after recording the failure, so the test goes on with offsets that point at the
    // signature.
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// Numbers the ids 1 to count in ascending order, because the reader refuses ids out of order.
std::string scene_of_objects(std::size_t count) {
    std::string text = "frame 8 6\norigin 0 0\nregion 0 0 8 6\nlast " + std::to_string(count) + "\n";
    for (std::size_t id = 1; id <= count; ++id) {
        text += "object id=" + std::to_string(id) + " kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4\n";
    }
    return text;
}

// One stroke of one point whose widths bring the element count to `elements`.
std::string scene_of_widths(std::uint64_t elements) {
    std::string text =
        "frame 8 6\norigin 0 0\nregion 0 0 8 6\nlast 1\n"
        "object id=1 kind=stroke color=ff0000 width=3 rotation=0 highlight=0 points=0,0 widths=0";
    // The loop adds elements - 2 more widths to the first one, giving elements - 1 widths plus one
    // point; for elements = 4 the text ends "widths=0;0;0".
    for (std::uint64_t i = 2; i < elements; ++i) text += ";0";
    return text + "\n";
}

// Success becomes nullopt so that it compares directly with an expected error.
std::optional<DocumentError> outcome(const std::vector<std::uint8_t>& file) {
    auto opened = read_quorv_document(file);
    if (opened) return std::nullopt;
    return opened.error();
}

TEST(QuorvContainer, AGoodDocumentReads) {
    std::vector<std::uint8_t> file = good_document();
    auto opened = read_quorv_document(file);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->scene.objects.size(), 1u);
    EXPECT_EQ(opened->frame_png.size(), tiny_png().size());
    // The frame is checked by address, not by content: it must point into the input, 12 bytes for
    // IEND plus 4 for the quRV CRC before the end.
    EXPECT_EQ(opened->frame_png.data(), file.data() + (file.size() - 12 - 4 - tiny_png().size()));
}

// Asked to, the reader refuses strokes over the drawing limits, but only in a document it
// would otherwise read: a damaged one stays damaged.
TEST(QuorvContainer, StrokesOverTheDrawingLimitsAreRefusedOnlyWhenAsked) {
    const std::string head = "frame 8 6\norigin 0 0\nregion 0 0 8 6\nlast 3\n";
    const std::string long_stroke =
        "object id=1 kind=stroke color=ff0000 width=3 rotation=0 highlight=0 points=0,0;2000000,0\n";
    struct Case {
        const char* name;
        std::string scene;
        // any is the expected result without the stroke check; drawable is the expected result
        // with StrokeCheck::DrawingLimits.
        std::optional<DocumentError> any, drawable;
    };
    using enum DocumentError;
    // The third case shows the order: damage found later in the scene wins over an over-long
    // stroke found earlier.
    const Case cases[] = {
        {"strokes within the limits", scene_text, std::nullopt, std::nullopt},
        {"strokes over the limits", head + long_stroke, std::nullopt, StrokesTooLong},
        {"over, then damaged", head + long_stroke + "object id=2 kind=stroke\n", Damaged, Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> file = document_with_payload(document_payload(1, c.scene, tiny_png()));
        auto any = read_quorv_document(file);
        auto drawable = read_quorv_document(file, StrokeCheck::DrawingLimits);
        // Maps each result onto an optional error so one comparison covers both success and
        // failure.
        EXPECT_EQ(any ? std::nullopt : std::optional(any.error()), c.any);
        EXPECT_EQ(drawable ? std::nullopt : std::optional(drawable.error()), c.drawable);
    }
}

TEST(QuorvContainer, EveryTruncationIsRefused) {
    std::vector<std::uint8_t> file = good_document();
    for (std::size_t size = 0; size < file.size(); ++size) {
        std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        // Any prefix shorter than the 8-byte signature is not a PNG at all, so NotEditable; from 8
        // bytes on, the cut file starts like a PNG and must be reported Damaged.
        EXPECT_EQ(outcome(cut), size < 8 ? DocumentError::NotEditable : DocumentError::Damaged) << size;
    }
}

TEST(QuorvContainer, HostileFiles) {
    using enum DocumentError;
    std::vector<std::uint8_t> good = good_document();
    // These offsets are taken from the good file; every mutation below copies that file and edits
    // it at these offsets.
    std::size_t document_at = chunk_offset(good, "quRV");
    std::size_t data_at = chunk_offset(good, "IDAT");
    std::size_t end_at = chunk_offset(good, "IEND");

    auto with_payload = [&](const std::string& header, const std::string& scene, const std::string& frame_line,
                            const std::vector<std::uint8_t>& frame = {}) {
        return document_with_payload(payload_of(header, scene, frame_line, frame));
    };
    auto with_scene = [&](const std::string& scene) {
        std::vector<std::uint8_t> frame = tiny_png();
        // Wraps a scene in a version 8 header and a correct frame line for the tiny PNG, so only
        // the scene decides the outcome.
        return with_payload("quorvelle-document 8\n", scene, "frame-png " + std::to_string(frame.size()) + "\n", frame);
    };
    auto with_version = [&](const std::string& version) {
        // Declares a frame of 0 bytes and supplies none, which the "frame count 0" case shows is
        // accepted.
        return with_payload("quorvelle-document " + version + "\n", scene_text, "frame-png 0\n");
    };
    auto flipped = [&](std::size_t at) {
        std::vector<std::uint8_t> file = good;
        // Flipping the lowest bit changes exactly one byte, enough to break a CRC or a length.
        file[at] ^= 0x01;
        return file;
    };
    auto with_second_document = [&](bool after_end) {
        std::vector<std::uint8_t> file = good;
        // The quRV chunk sits directly before IEND, so the bytes from its offset up to IEND are
        // the whole chunk.
        std::vector<std::uint8_t> chunk(good.begin() + static_cast<std::ptrdiff_t>(document_at),
                                        good.begin() + static_cast<std::ptrdiff_t>(end_at));
        // Inserted before IEND, the copy is a second document chunk; appended after IEND, it falls
        // among trailing bytes that the reader is expected to ignore.
        file.insert(after_end ? file.end() : file.begin() + static_cast<std::ptrdiff_t>(end_at), chunk.begin(),
                    chunk.end());
        return file;
    };
    auto with_length = [&](std::size_t at, std::uint32_t length) {
        std::vector<std::uint8_t> file = good;
        // Writes the new length big-endian over the chunk's length field, leaving the data as it
        // is.
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        return file;
    };
    // One more than the largest 64-bit unsigned value, so the count cannot be parsed without
    // overflow.
    const std::string huge_count = "frame-png 18446744073709551616\n";
    const std::string h8 = "quorvelle-document 8\n";

    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::optional<DocumentError> expected;
    } cases[] = {
        {"empty", {}, NotEditable},
        {"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}, NotEditable},
        {"png without document", tiny_png(), NotEditable},
        {"bad document crc", flipped(document_at + 8 + 20), Damaged},
        {"bad document crc field", flipped(end_at - 1), Damaged},
        {"bad image data crc is not noticed", flipped(data_at + 8 + be32(good, data_at)), std::nullopt},
        {"two documents", with_second_document(false), Damaged},
        {"second document after the end", with_second_document(true), std::nullopt},
        {"huge document length", with_length(document_at, 0xFFFFFFFF), Damaged},
        {"huge image data length", with_length(data_at, 0x7FFFFFFF), Damaged},
        {"no end chunk", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(end_at)),
         Damaged},
        {"version 8", with_version("8"), std::nullopt},
        {"version 0008", with_version("0008"), std::nullopt},
        {"version +7", with_version("+7"), std::nullopt},
        {"version 0", with_version("0"), Damaged},
        {"version 9", with_version("9"), Newer},
        {"version 4294967295", with_version("4294967295"), Newer},
        {"version 4294967296", with_version("4294967296"), Damaged},
        {"version -7", with_version("-7"), Damaged},
        {"version blank 7", with_version(" 7"), Damaged},
        {"version 7 blank", with_version("7 "), Damaged},
        {"version 7 CR", with_version("7\r"), Damaged},
        {"version not UTF-8", with_version("\xff"), Damaged},
        {"newer skips the rest", with_payload("quorvelle-document 9\n", "garbage", ""), Newer},
        {"short header", with_payload("quorvelle-document\n", scene_text, "frame-png 0\n"), Damaged},
        {"wrong header", with_payload("quorvelle-documenT 1\n", scene_text, "frame-png 0\n"), Damaged},
        {"empty payload", document_with_payload({}), Damaged},
        {"no line feed", document_with_payload(bytes_of("quorvelle-document 1")), Damaged},
        {"nothing after the header", with_payload(h8, "", ""), Damaged},
        {"no frame line", with_payload(h8, scene_text, ""), Damaged},
        {"frame line without LF", with_payload(h8, scene_text, "frame-png 0"), Damaged},
        {"frame count 0", with_payload(h8, scene_text, "frame-png 0\n"), std::nullopt},
        {"frame count one over", with_payload(h8, scene_text, "frame-png 4\n", {1, 2, 3}), Damaged},
        {"frame count one under", with_payload(h8, scene_text, "frame-png 2\n", {1, 2, 3}), Damaged},
        {"frame count huge", with_payload(h8, scene_text, huge_count), Damaged},
        {"frame count signed", with_payload(h8, scene_text, "frame-png -0\n"), Damaged},
        {"first frame line decides", with_payload(h8, scene_text, "frame-png 1\nframe-png 0\n"), Damaged},
        {"scene NaN", with_scene("frame 800 600\norigin 0 0\nregion 0 0 nan 600\nlast 0\n"), Damaged},
        {"scene huge number", with_scene("frame 800 600\norigin 0 0\nregion 0 0 1e999 600\nlast 0\n"), Damaged},
        {"scene tiny number", with_scene("frame 800 600\norigin 0 0\nregion 1e-400 0 800 600\nlast 0\n"), std::nullopt},
        {"scene ids out of order",
         with_scene("frame 8 6\norigin 0 0\nregion 0 0 8 6\nlast 9\n"
                    "object id=2 kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4\n"
                    "object id=1 kind=rectangle color=ff0000 width=3 rotation=0 rect=1,2,3,4\n"),
         Damaged},
        {"scene dangling fill id", with_scene("frame 8 6\norigin 0 0\nregion 0 0 8 6\nlast 9\nbackground 000000/4\n"),
         Damaged},
        {"scene invalid UTF-8 text",
         with_scene("frame 8 6\norigin 0 0\nregion 0 0 8 6\nlast 9\n"
                    "object id=1 kind=text color=ff0000 width=3 rotation=0 at=0,0 size=24 extent=1,1 text=41ff\n"),
         Damaged},
        {"scene invalid UTF-8 bytes", with_scene("frame 8 6\norigin 0 0\nregion 0 0 8 6\nlast 9\xc3\n"), Damaged},
        {"scene one object over the limit", with_scene(scene_of_objects(max_scene_objects + 1)), Damaged},
        {"scene objects at the limit", with_scene(scene_of_objects(max_scene_objects)), std::nullopt},
        {"scene one element over the limit", with_scene(scene_of_widths(scene_element_limit + 1)), Damaged},
        {"scene elements at the limit", with_scene(scene_of_widths(scene_element_limit)), std::nullopt},
        {"scene feature above its version",
         with_payload("quorvelle-document 6\n",
                      "frame 8 6\norigin 0 0\nregion 0 0 8 6\nlast 9\n"
                      "object id=1 kind=blur color=ff0000 width=7 rotation=0 rect=1,2,3,4\n",
                      "frame-png 0\n"),
         Damaged},
    };
    // The case name is printed on failure, because many cases share one expected error.
    for (const Case& c : cases) EXPECT_EQ(outcome(c.file), c.expected) << c.name;
}

TEST(QuorvContainer, FilesAboveTheLimitAreRefusedUnread) {
    // Reserved but never touched: the size alone must decide.
    std::size_t size = max_document_bytes + 1;
    // PROT_NONE makes any read of the mapping fault, and MAP_NORESERVE avoids committing memory,
    // so the test only passes if the size alone refuses the file.
    void* memory = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto opened = read_quorv_document({static_cast<const std::uint8_t*>(memory), size});
    ::munmap(memory, size);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), DocumentError::Damaged);
}

TEST(QuorvContainer, EmbeddingKeepsEveryChunkAndDropsTrailingBytes) {
    std::vector<std::uint8_t> base = tiny_png();
    std::vector<std::uint8_t> with_trailer = base;
    with_trailer.insert(with_trailer.end(), {'j', 'u', 'n', 'k'});
    std::vector<std::uint8_t> payload = bytes_of("payload");

    std::optional<std::vector<std::uint8_t>> file = embed_document_chunk(with_trailer, payload);
    ASSERT_TRUE(file);
    // IEND has no data, so it is the last 12 bytes of the tiny PNG, and the new chunk goes in just
    // before it.
    std::size_t end_at = base.size() - 12;
    std::vector<std::uint8_t> expected(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(end_at));
    expected.insert(expected.end(), {0, 0, 0, 7, 'q', 'u', 'R', 'V'});
    expected.insert(expected.end(), payload.begin(), payload.end());
    // The CRC covers the type and the data, 4 + 7 bytes here, but not the length field, and is
    // written big-endian after the data.
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, expected.data() + end_at + 4, 4 + 7));
    for (int shift = 24; shift >= 0; shift -= 8) expected.push_back(static_cast<std::uint8_t>(crc >> shift));
    // The trailing "junk" is not in the expected bytes: embedding ends the file with IEND.
    expected.insert(expected.end(), base.end() - 12, base.end());
    EXPECT_EQ(*file, expected);

    // Embedding is refused for a file that already has a quRV chunk, one shorter than the
    // signature, one that is not a PNG, or one whose IEND is cut short by a byte.
    EXPECT_FALSE(embed_document_chunk(*file, payload)) << "a second document chunk";
    EXPECT_FALSE(embed_document_chunk(std::vector<std::uint8_t>(base.begin(), base.begin() + 7), payload));
    EXPECT_FALSE(embed_document_chunk(bytes_of("not a png at all"), payload));
    EXPECT_FALSE(embed_document_chunk(std::vector<std::uint8_t>(base.begin(), base.end() - 1), payload));
}

}  // namespace container_test
}  // namespace qv

namespace qv {
namespace container_test {

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads the whole file as raw bytes; a missing file yields an empty vector, which the ASSERT
    // below would then report as failing to read.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The fuzzers start from these files, so each must be what it claims: a document written
// at the lowest version that holds it.
TEST(QuorvContainer, SeedDocumentsReadAtTheirLowestVersion) {
    // QV_TEST_DATA is the test data root; there is one seed file per version, named v1.quorv up to
    // the newest version.
    std::filesystem::path folder = std::filesystem::path(QV_TEST_DATA) / "quorv" / "seeds" / "document";
    for (std::uint32_t version = 1; version <= newest_document_version; ++version) {
        std::vector<std::uint8_t> file = read_file(folder / ("v" + std::to_string(version) + ".quorv"));
        auto opened = read_quorv_document(file);
        ASSERT_TRUE(opened) << version;
        // scene_version must give back the version the seed is named for, so each seed uses a
        // feature that needs that version.
        EXPECT_EQ(scene_version(opened->scene), version);
    }
    // A PNG without a document chunk must be refused as NotEditable, not as Damaged.
    EXPECT_EQ(read_quorv_document(read_file(folder / "plain.png")).error(), DocumentError::NotEditable);
}

}  // namespace container_test
}  // namespace qv
