/*
 * Tests the clipboard helper's two stages. serve_clipboard_payload turns a payload into formats
 * and bytes for a ClipboardClient obtained through an opener callback. read_clipboard_payload
 * drains a file descriptor. RecordingClient writes what it is asked to serve into a Served record
 * instead of using a window system, and the unavailable opener always fails, so the order of
 * opening and payload checking can be observed. Input tests feed a pipe from a second thread and
 * compare every byte, and one test measures resident memory to show that a large announced size is
 * not allocated before data arrives.
 */
#include "linux/clipboard/clipboard_helper.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "linux/clipboard/clipboard_payload.h"
#include "linux/clipboard/clipboard_test_support.h"

namespace qv {
namespace {

using test::bytes_of;

// Stands in for the window system: records what it was asked to serve.
struct Served {
    std::vector<std::string> formats;
    std::vector<std::uint8_t> bytes;
    // Counts opener calls, so a test can tell whether a client was created and how often.
    int opened = 0;
    // Set only by the ownership callback each test passes in, which RecordingClient runs during
    // serve.
    bool owned = false;
};

class RecordingClient final : public ClipboardClient {
public:
    explicit RecordingClient(Served& served) : served_(served) {}
    Status serve(const ClipboardContent& content, const std::function<void()>& on_owned, const ServeOptions&) override {
        served_.formats = content.formats;
        served_.bytes.assign(content.bytes.begin(), content.bytes.end());
        // No real selection has to be won, so ownership is reported at once and serve then
        // succeeds.
        on_owned();
        return {};
    }
    Result<std::optional<ClipboardData>> read(std::span<const std::string_view>, const ReadDeadline&,
                                              std::size_t) override {
        return std::optional<ClipboardData>();
    }

private:
    Served& served_;
};

// Captures served by reference, so the Served must outlive the returned opener and every client it
// makes.
OpenClipboardClient recording(Served& served) {
    return [&served]() -> Result<std::unique_ptr<ClipboardClient>> {
        ++served.opened;
        return std::unique_ptr<ClipboardClient>(new RecordingClient(served));
    };
}

OpenClipboardClient unavailable(int& opened) {
    return [&opened]() -> Result<std::unique_ptr<ClipboardClient>> {
        ++opened;
        return fail("no clipboard service here");
    };
}

TEST(ClipboardHelper, TextIsOfferedAsUtf8) {
    Served served;
    // The leading T is the text kind byte. It is stripped, and the rest is offered under both text
    // format names.
    Status status = serve_clipboard_payload(bytes_of("Tgrüße"), recording(served), [&] { served.owned = true; });
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_TRUE(served.owned);
    EXPECT_EQ(served.formats, (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8"}));
    EXPECT_EQ(served.bytes, bytes_of("grüße"));
}

TEST(ClipboardHelper, EmptyTextIsServed) {
    Served served;
    // The kind byte alone is a text payload with no characters. It is still served, and the
    // service is opened exactly once.
    ASSERT_TRUE(serve_clipboard_payload({0x54}, recording(served), [] {}));
    EXPECT_TRUE(served.bytes.empty());
    EXPECT_EQ(served.opened, 1);
}

TEST(ClipboardHelper, ImageIsOfferedAsAPngOfThePayloadPixels) {
    const BgraImage image = test::noise_image(37, 11, 3);
    auto payload = build_image_payload(image);
    ASSERT_TRUE(payload);
    Served served;
    ASSERT_TRUE(serve_clipboard_payload(std::move(*payload), recording(served), [] {}));
    EXPECT_EQ(served.formats, (std::vector<std::string>{"image/png"}));
    auto decoded = test::decode_png_for_test(served.bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, image.width);
    EXPECT_EQ(decoded->height, image.height);
    EXPECT_EQ(decoded->pixels, image.pixels);
}

TEST(ClipboardHelper, EmptyImageIsRefusedBeforeAnythingIsServed) {
    Served served;
    // The image kind byte with a header announcing 0 by 0 pixels parses, but the helper refuses it
    // before serve runs, so formats stay empty.
    Status status = serve_clipboard_payload({0x49, 0, 0, 0, 0, 0, 0, 0, 0}, recording(served), [] {});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().display(), "cannot put an empty image on the clipboard");
    EXPECT_TRUE(served.formats.empty());
}

TEST(ClipboardHelper, ClipboardServiceIsOpenedBeforeThePayloadIsChecked) {
    // An empty payload fails before any connection is made.
    int opened = 0;
    Status empty = serve_clipboard_payload({}, unavailable(opened), [] {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(), "empty clipboard payload");
    EXPECT_EQ(opened, 0);

    // Otherwise a missing service is the error, whatever the payload holds.
    for (const auto& payload : {bytes_of("Tfine"), bytes_of("?"), bytes_of("I\x01")}) {
        Status status = serve_clipboard_payload(payload, unavailable(opened), [] {});
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().display(), "no clipboard service here");
    }
    EXPECT_EQ(opened, 3);

    // With a service, the payload's own error shows.
    Served served;
    Status unknown = serve_clipboard_payload(bytes_of("?"), recording(served), [] {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().display(), "unknown clipboard payload");
}

// The helper's standard input as `pieces`, written by another thread and then closed.
Result<std::vector<std::uint8_t>> read_written(const std::vector<std::vector<std::uint8_t>>& pieces) {
    // The writer thread writes every piece and then closes the write end, which gives the reader
    // end-of-file. Reading on this thread while another writes keeps a payload larger than the
    // pipe buffer from blocking both.
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&pieces, fd = ends[1]] {
        for (const auto& piece : pieces) {
            std::size_t at = 0;
            while (at < piece.size()) {
                const ssize_t n = ::write(fd, piece.data() + at, piece.size() - at);
                // On a failed write this piece is abandoned; later pieces are still tried, and the
                // pipe is closed afterwards.
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
        }
        ::close(fd);
    });
    auto read = read_clipboard_payload(ends[0]);
    writer.join();
    ::close(ends[0]);
    return read;
}

using test::image_header;

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // The i / 251 term shifts the sequence each time i crosses a multiple of 251, e.g. i = 251
    // gives (1757 + 1) mod 256 = 222 instead of 221.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

TEST(ClipboardHelperInput, ReadsEveryByteWhateverTheHeaderAnnounces) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> pieces;
    };
    // The reader does not enforce the header's announcement: short, long and split images all come
    // back byte for byte. The length check is parse_clipboard_payload's.
    const Case cases[] = {
        {"nothing", {}},
        {"short text", {bytes_of("Tshort")}},
        {"text over many reads", {bytes_of("T"), pattern(300'000)}},
        {"image as announced", {image_header(300, 200), pattern(300 * 200 * 4)}},
        {"header in two writes", {{clipboard_payload_image, 3, 0}, {0, 0, 2, 0, 0, 0}, pattern(24)}},
        {"image shorter than announced", {image_header(4000, 4000), pattern(1000)}},
        {"image longer than announced", {image_header(2, 2), pattern(200'000)}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> expected;
        for (const auto& piece : c.pieces) expected.insert(expected.end(), piece.begin(), piece.end());
        auto read = read_written(c.pieces);
        ASSERT_TRUE(read) << c.name << ": " << read.error().debug();
        EXPECT_EQ(*read, expected) << c.name;
    }
}

// The second field of /proc/self/statm is the resident page count, converted here to bytes. The
// result stays 0 if the file cannot be read.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t total_pages = 0, resident_pages = 0;
    statm >> total_pages >> resident_pages;
    return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A nine-byte header once made the helper clear the 512 MB it announced before a single
// pixel came.
TEST(ClipboardHelperInput, AHeaderAnnouncingHalfAGigabyteCommitsOnlyWhatArrives) {
    const std::size_t before = resident_bytes();
    ASSERT_GT(before, 0u) << "cannot read /proc/self/statm";
    // 11585² × 4 = 536,848,900 bytes are announced, but only 1 MiB of pixels follows. The read
    // must return the header plus exactly that MiB.
    auto read = read_written({image_header(11585, 11585), pattern(1 << 20)});
    ASSERT_TRUE(read) << read.error().debug();
    EXPECT_EQ(read->size(), clipboard_image_header_size + (1 << 20));
    const std::size_t after = resident_bytes();
    // 64 MiB of growth leaves room for the MiB read and its buffers while staying far below the
    // announced size.
    EXPECT_LT(after, before + (64u << 20)) << "resident memory grew from " << before << " to " << after;
}

}  // namespace
}  // namespace qv
