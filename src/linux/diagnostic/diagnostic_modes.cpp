#include "linux/diagnostic/diagnostic_modes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "core/files/atomic_file.h"
#include "core/labwc/magnifier_blocks.h"
#include "core/png/png_decoder.h"
#include "core/png/png_encoder.h"
#include "linux/diagnostic/diagnostic_run.h"
#include "linux/diagnostic/probe_child.h"
#include "linux/labwc/config_file.h"
#include "linux/labwc/labwc_paths.h"
#include "linux/labwc/magnifier.h"
#include "linux/launcher/capture_while_connecting.h"
#include "linux/launcher/child_wait.h"
#include "linux/launcher/editor_handover.h"
#include "linux/launcher/spawn.h"
#include "linux/present/frame_memory.h"
#include "text/current_language.h"
#include "text/messages.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Shows a message window and waits for it to go; it closes itself within seconds.
Status show_message_window(std::string_view flag, std::string_view text) {
    Result<std::string> executable = own_executable_path();
    if (!executable) return std::unexpected(std::move(executable.error()));
    Result<int> status = run_inherited_child(*executable, {std::string(flag), std::string(text)});
    if (!status) return std::unexpected(std::move(status.error()));
    if (!exited_cleanly(*status))
        return fail(fmt::format("message window {} failed: {}", flag, describe_exit_status(*status)));
    return {};
}

bool file_holds_block(const std::filesystem::path& path) {
    Result<std::optional<std::string>> text = read_config_file(path);
    return text && *text && has_magnifier_block(**text);
}

}  // namespace

Status run_diagnostic_mode(const std::filesystem::path& output_folder) {
    std::error_code ec;
    std::filesystem::create_directories(output_folder, ec);
    if (ec) return std::unexpected(Error::system(ec.value(), output_folder.string()));

    // The editor starts as a capture's does: fonts load, the first frame's buffers are
    // made ready and the display connection is made while the screen is captured, so the
    // first frame timed is the one a user waits for. Without them it also paid for touching
    // every page of two screen-sized buffers and for connecting: at 4K on 8 processors
    // (load 6 to 12, eight runs of each build by turns) its median went from 146 to 32 ms,
    // six first frames of eight over budget before, none after.
    FontThread fonts = spawn_font_thread();
    std::vector<StageTiming> timings;
    FrameMemory memory;
    auto start = Clock::now();
    CaptureAndLoop captured = capture_while_connecting(
        [&memory](std::uint32_t width, std::uint32_t height) { memory = prepare_frame_memory(width, height); });
    Result<BgraImage>& capture = captured.capture;
    if (!capture) {
        detach_font_thread(std::move(fonts));
        return std::unexpected(std::move(capture.error()));
    }
    push_stage_timing(timings, stage_capture, Clock::now() - start);
    print_finding(fmt::format("capture: {}x{}", capture->width, capture->height));

    const std::filesystem::path png = output_folder / "capture.png";
    start = Clock::now();
    Result<std::vector<std::uint8_t>> encoded = encode_png_bgra(*capture);
    push_stage_timing(timings, stage_encode, Clock::now() - start);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    // Written apart from the encoding's time: making the file durable waits for whatever
    // else the disk is writing back, which is not the encoder's: at 1080p, with gigabytes
    // being written back as after a build (a first `make run`), encoding and writing
    // together took 254 to 389 ms, the encoding alone 9 to 10 ms.
    if (Status saved = rewrite_file(png, *encoded); !saved) return saved;
    start = Clock::now();
    Result<BgraImage> decoded = decode_png_file(png);
    push_stage_timing(timings, stage_decode, Clock::now() - start);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (decoded->pixels != capture->pixels) return fail("the saved capture does not read back pixel for pixel");

    DiagnosticSeed seed{output_folder, std::move(timings)};
    if (Status edited = open_editor_on_capture(std::move(*capture), std::move(fonts), {}, std::move(seed),
                                               std::move(memory), std::move(captured.loop));
        !edited)
        return edited;

    if (Status shown = show_message_window("--notice", "Quorvelle diagnostic: message window"); !shown) return shown;
    std::string confirmation(message_text(current_language(), MessageId::NoticeSavedEditable));
    if (Status shown = show_message_window("--confirmation", confirmation); !shown) return shown;
    print_finding("notice: failure and confirmation shown");
    return {};
}

Status run_magnifier_probe_mode() {
    if (std::getenv("LABWC_PID") == nullptr) return fail("magnifier: LABWC_PID is not set");
    Status switched_on = magnifier_on(240, 2);
    const LabwcPaths paths = labwc_config_paths();
    const bool rc_block = file_holds_block(paths.rc);
    const bool theme_block = file_holds_block(paths.theme);
    // labwc is given time to read what was written before it is asked to drop it again.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!switched_on) {
        (void)remove_magnifier_blocks();
        return switched_on;
    }
    if (Status off = magnifier_off(); !off) return off;
    if (!rc_block || !theme_block)
        return fail(fmt::format("magnifier: blocks written [{}, {}]", rc_block, theme_block));
    for (const std::filesystem::path& path : {paths.rc, paths.theme}) {
        Result<std::optional<std::string>> text = read_config_file(path);
        if (!text) return std::unexpected(std::move(text.error()));
        if (*text && has_magnifier_block(**text)) return fail("magnifier: block left in " + path.string());
    }
    print_finding("magnifier: switched on and off, blocks removed");
    return {};
}

}  // namespace qv
