#include "linux/clipboard/clipboard_helper.h"

#include <gtest/gtest.h>

#include <string>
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
    int opened = 0;
    bool owned = false;
};

class RecordingClient final : public ClipboardClient {
public:
    explicit RecordingClient(Served& served) : served_(served) {}
    Status serve(const ClipboardContent& content, const std::function<void()>& on_owned, const ServeOptions&) override {
        served_.formats = content.formats;
        served_.bytes.assign(content.bytes.begin(), content.bytes.end());
        on_owned();
        return {};
    }
    Result<std::optional<ClipboardData>> read(std::span<const std::string_view>, std::chrono::milliseconds,
                                              std::size_t) override {
        return std::optional<ClipboardData>();
    }

private:
    Served& served_;
};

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
    Status status = serve_clipboard_payload(bytes_of("Tgrüße"), recording(served), [&] { served.owned = true; });
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_TRUE(served.owned);
    EXPECT_EQ(served.formats, (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8"}));
    EXPECT_EQ(served.bytes, bytes_of("grüße"));
}

TEST(ClipboardHelper, EmptyTextIsServed) {
    Served served;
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

}  // namespace
}  // namespace qv
