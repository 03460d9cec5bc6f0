/*
 * Adapts an X11SelectionWindow to the ClipboardClient interface. Serving and reading both pass to
 * the selection owner and reader functions over the same window, which the client owns for its
 * whole life.
 */
#include "linux/clipboard/x11/x11_clipboard.h"

#include "linux/clipboard/x11/x11_selection_owner.h"
#include "linux/clipboard/x11/x11_selection_reader.h"
#include "linux/clipboard/x11/x11_selection_window.h"

namespace qv {
namespace {

class X11Clipboard final : public ClipboardClient {
public:
    explicit X11Clipboard(std::unique_ptr<X11SelectionWindow> window) : window_(std::move(window)) {}

    Status serve(const ClipboardContent& content, const std::function<void()>& on_owned,
                 const ServeOptions& options) override {
        return serve_x11_selection(*window_, content, on_owned, options);
    }

    Result<std::optional<ClipboardData>> read(std::span<const std::string_view> formats, const ReadDeadline& deadline,
                                              std::size_t max_bytes) override {
        return read_x11_selection(*window_, formats, deadline, max_bytes);
    }

private:
    std::unique_ptr<X11SelectionWindow> window_;
};

}  // namespace

Result<std::unique_ptr<ClipboardClient>> open_x11_clipboard() {
    auto window = X11SelectionWindow::open();
    if (!window) return fail(window.error());
    // An open failure is passed on as the error, so no client exists without its window.
    return std::unique_ptr<ClipboardClient>(new X11Clipboard(std::move(*window)));
}

}  // namespace qv
