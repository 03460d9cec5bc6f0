#include "linux/launcher/editor_roles.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/png/png_decoder.h"
#include "linux/capture/capture_path.h"
#include "linux/diagnostic/diagnostic_modes.h"
#include "linux/launcher/capture_while_connecting.h"
#include "linux/launcher/editor_handover.h"
#include "linux/launcher/open_document.h"
#include "linux/notice/notice_window.h"
#include "linux/portal/portal_capture_size.h"
#include "linux/portal/portal_request.h"
#include "linux/portal/portal_screenshot.h"
#include "linux/present/frame_memory.h"
#include "linux/shell/event_loop_ahead.h"

namespace qv {
namespace {

Status run_diagnostic(std::span<const std::string> args) {
    auto flag = std::find(args.begin(), args.end(), "--linux-diagnostic");
    if (flag == args.end() || flag + 1 == args.end()) return fail("--linux-diagnostic needs an output folder");
    return run_diagnostic_mode(std::filesystem::path(*(flag + 1)));
}

// The portal's capture, its file decoded into `decode_memory` when the loop's thread, which
// makes it, has finished by the time the portal answers: waiting for it would cost what it
// saves. The loop is taken either way.
CaptureAndLoop capture_from_portal(const CaptureAhead& ahead, Ahead<std::unique_ptr<shell::EventLoop>>& loop_ahead,
                                   PngDecodeMemory& decode_memory) {
    Result<PortalResponse> response = ahead.portal != nullptr ? ahead.portal->take() : request_portal_screenshot();
    std::optional<Result<std::unique_ptr<shell::EventLoop>>> loop;
    PngDecodeMemory memory;
    if (!loop_ahead.running()) {
        loop.emplace(loop_ahead.take());
        memory = std::move(decode_memory);
    }
    CaptureAndLoop out{take_portal_screenshot(std::move(response), {}, std::move(memory)), nullptr};
    if (!loop) loop.emplace(loop_ahead.take());
    // A loop that could not be made ahead is made again by the editor, which reports it.
    if (*loop) out.loop = std::move(**loop);
    return out;
}

Status run_capture_editor(const CaptureAhead& ahead, StartSettings settings) {
    // Fonts load, the first frame's buffers are made ready and the editor's display
    // connection is made while the screen is captured.
    FontThread fonts = spawn_font_thread();
    // The portal takes long enough for the editor's connection to be made meanwhile.
    const bool portal = choose_capture_path() == CapturePath::PortalOnly;
    // The portal's picture is most likely the size of the monitors' layout: the memory of
    // the decoded capture and of the first frame is made ready for that size while the
    // portal works, on the loop's thread, and read once the loop is taken. A wrong forecast
    // costs what no forecast costs. Elsewhere the buffers are begun once the capture's
    // size is known, on the capture's thread, which is joined before it returns.
    FrameMemory memory;
    // The memory the portal's file is decoded into, made ready there too: the first decode
    // of a desktop written by libpng, read from disk in a fresh process, took 47 ms with it
    // against 63 without at 4K, 11 against 17 at 1080p (medians of five alternated runs of
    // five processes, load average 6 to 10; at load 4, 48 against 54 and 14 against 16).
    PngDecodeMemory decode_memory;
    Ahead<std::unique_ptr<shell::EventLoop>> loop_ahead;
    if (portal)
        loop_ahead =
            shell::connect_event_loop_ahead([&memory, &decode_memory](const std::vector<shell::Monitor>& monitors) {
                if (auto size = foreseen_portal_capture_size(monitors)) {
                    memory = prepare_frame_memory(size->first, size->second);
                    if (Result<PngDecodeMemory> prepared = prepare_png_decode(size->first, size->second))
                        decode_memory = std::move(*prepared);
                }
            });
    CaptureSizeKnown size_known;
    if (!portal)
        size_known = [&memory](std::uint32_t width, std::uint32_t height) {
            memory = prepare_frame_memory(width, height);
        };
    CaptureAndLoop captured =
        portal ? capture_from_portal(ahead, loop_ahead, decode_memory) : capture_while_connecting(size_known, ahead);
    if (!captured.capture) {
        detach_font_thread(std::move(fonts));
        return fail(captured.capture.error());
    }
    return open_editor_on_capture(std::move(*captured.capture), std::move(fonts), std::move(settings), std::nullopt,
                                  std::move(memory), std::move(captured.loop));
}

Status run_open_document(const CommandLine& line, StartSettings settings) {
    // A probe is a helper invocation: it keeps English and never reads the settings.
    const bool probe = has_flag(line.args, "--linux-document-probe");
    FontThread fonts = spawn_font_thread();
    Result<DocumentToOpen> document = load_document(std::filesystem::path(line.raw_first.value_or("")));
    if (!document) {
        detach_font_thread(std::move(fonts));
        return fail(document.error());
    }
    if (probe) return open_editor_on_document(std::move(*document), std::move(fonts), RunMode::DocumentProbe, {});
    return open_editor_on_document(std::move(*document), std::move(fonts), RunMode::Normal, std::move(settings));
}

}  // namespace

Status run_editor_role(Mode mode, const CommandLine& line, const CaptureAhead& ahead, StartSettings settings) {
    switch (mode) {
        case Mode::MessageWindow:
            return run_notice_window(line.args);
        case Mode::Diagnostic:
            return run_diagnostic(line.args);
        case Mode::MagnifierProbe:
            return run_magnifier_probe_mode();
        case Mode::Document:
            return run_open_document(line, std::move(settings));
        case Mode::Capture:
            return run_capture_editor(ahead, std::move(settings));
        default:
            return fail("not a role of the editor's library");
    }
}

}  // namespace qv
