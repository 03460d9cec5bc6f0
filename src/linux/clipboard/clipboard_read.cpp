/*
 * Reads the clipboard's text or PNG through a ClipboardClient, turning a timeout into a
 * ReadDeadline and capping each read's size. Text is asked for in three forms in order of
 * preference, and the form that came back decides whether its bytes are converted from Latin-1 or
 * checked as UTF-8.
 */
#include "linux/clipboard/clipboard_read.h"

#include <array>
#include <string_view>

#include "linux/clipboard/text_encoding.h"

namespace qv {
namespace {

// A pasted text or a read-back screenshot larger than this is refused rather than held.
constexpr std::size_t max_text_bytes = 64u << 20;
constexpr std::size_t max_png_bytes = 1024u << 20;

constexpr std::string_view latin1_form = "STRING";

// No cancel descriptor is set, so only the time ends such a read.
ReadDeadline deadline_in(std::chrono::milliseconds timeout) {
    return ReadDeadline{std::chrono::steady_clock::now() + timeout};
}

}  // namespace

Result<std::optional<std::string>> read_clipboard_text(ClipboardClient& client, const ReadDeadline& deadline) {
    constexpr std::array<std::string_view, 3> forms = {"UTF8_STRING", "text/plain;charset=utf-8", latin1_form};
    auto data = client.read(forms, deadline, max_text_bytes);
    if (!data) return fail(data.error());
    if (!*data) return std::optional<std::string>();
    std::string_view bytes(reinterpret_cast<const char*>((*data)->bytes.data()), (*data)->bytes.size());
    // format_index points into the asked list, so this picks out a STRING reply; its bytes are
    // converted rather than checked, since Latin-1 bytes need not be valid UTF-8.
    if (forms[(*data)->format_index] == latin1_form) return std::optional<std::string>(latin1_to_utf8(bytes));
    if (auto bad = first_invalid_utf8(bytes)) return fail(invalid_utf8_error(*bad));
    return std::optional<std::string>(std::string(bytes));
}

Result<std::optional<std::string>> read_clipboard_text(ClipboardClient& client, std::chrono::milliseconds timeout) {
    return read_clipboard_text(client, deadline_in(timeout));
}

Result<std::vector<std::uint8_t>> read_clipboard_png(ClipboardClient& client, std::chrono::milliseconds timeout) {
    constexpr std::array<std::string_view, 1> forms = {"image/png"};
    auto data = client.read(forms, deadline_in(timeout), max_png_bytes);
    if (!data) return fail(data.error());
    // Unlike the text read, an empty clipboard or one without a PNG form is an error here, not an
    // empty result.
    if (!*data) return fail("the clipboard holds no image");
    return std::move((*data)->bytes);
}

}  // namespace qv
