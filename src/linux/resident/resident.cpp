#include "linux/resident/resident.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "core/settings/settings.h"
#include "core/settings/settings_store.h"
#include "linux/labwc/magnifier.h"
#include "linux/launcher/spawn.h"
#include "linux/resident/child_process.h"
#include "linux/resident/command_channel.h"
#include "linux/resident/instance_lock.h"
#include "linux/tray/tray_icons.h"
#include "linux/tray/tray_menu.h"
#include "linux/tray/tray_service.h"
#include "text/current_language.h"
#include "text/language_selection.h"
#include "text/messages.h"

namespace qv {
namespace {

void show_notice(MessageId message, std::string_view detail) {
    show_error_notice("Quorvelle: " + format_message(current_language(), message, {{"detail", detail}}));
}

// SIGTERM and SIGHUP (logging out) become a Quit read from a descriptor, so the resident
// ends through its ordinary shutdown. Blocked before any thread starts, so that every
// thread of the process inherits the mask and none is killed by them.
class TerminationSignals {
public:
    TerminationSignals() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
        fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~TerminationSignals() {
        if (fd_ >= 0) ::close(fd_);
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    int fd() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    sigset_t previous_;
    int fd_ = -1;
};

std::uint8_t stored_language_setting() {
    Result<Settings> settings = load_settings();
    return settings ? settings->language : language_automatic;
}

Status store_language_setting(std::uint8_t language) {
    return with_settings_lock(settings_dir(), [language](const std::filesystem::path& file) -> Status {
        Result<Settings> settings = read_settings_file(file);
        if (!settings) return fail(settings.error());
        settings->language = language;
        return set_language_setting(*settings, file);
    });
}

TrayCallbacks tray_callbacks() {
    TrayCallbacks callbacks;
    callbacks.id = [] { return std::string("quorvelle"); };
    callbacks.title = [] { return std::string("Quorvelle"); };
    callbacks.icon_pixmap = [](const TrayState& state) { return state.icons; };
    callbacks.activate = [](TrayState& state, std::int32_t, std::int32_t) {
        state.commands.send(tray_command_capture);
    };
    callbacks.menu = [](const TrayState& state) { return build_tray_menu(state.magnifier, state.language); };
    return callbacks;
}

class Resident {
public:
    Resident(std::string executable, MagnifierState magnifier)
        : executable_(std::move(executable)), magnifier_(magnifier) {}

    void serve(CommandReceiver& commands, TrayService& tray, int signal_fd) {
        tray_ = &tray;
        for (;;) {
            Received received = commands.receive(signal_fd);
            if (received.kind == Received::Kind::Closed) return;
            if (received.kind == Received::Kind::Other) {
                signalfd_siginfo info;
                [[maybe_unused]] ssize_t got = ::read(signal_fd, &info, sizeof info);
                return;
            }
            const auto command = tray_command_from_byte(received.command);
            if (!command) continue;
            switch (command->kind) {
                case TrayCommand::Kind::Capture:
                    start_child("--capture");
                    break;
                case TrayCommand::Kind::InstantScreenshot:
                    start_child("--instant");
                    break;
                case TrayCommand::Kind::SetLanguage:
                    if (!change_language(command->language)) return;
                    break;
                case TrayCommand::Kind::ToggleMagnifier:
                    if (!toggle_magnifier()) return;
                    break;
                case TrayCommand::Kind::Quit:
                    return;
            }
        }
    }

    MagnifierState magnifier() const { return magnifier_; }

private:
    void start_child(std::string_view flag) {
        // A failed start (a transient EAGAIN, say) is told to the user; the icon stays.
        if (Status started = start_reaped_child(executable_, flag); !started) {
            show_notice(MessageId::ErrorUnexpected, started.error().display());
        }
    }

    // False when the tray has ended: the loop ends with it.
    bool change_language(std::uint8_t language) {
        if (Status stored = store_language_setting(language); !stored) {
            show_notice(MessageId::ErrorSettingsUnsaved, stored.error().display());
            return true;
        }
        set_current_language(language_from_locale(language, system_locale()));
        return tray_->update([language](TrayState& state) { state.language = language; });
    }

    // The resident's own byte decides between on and off: the tray's copy is gone once
    // the tray has ended, and the labwc files may have been edited by hand.
    bool toggle_magnifier() {
        if (magnifier_ == MagnifierState::NotOffered) return true;
        Status switched;
        if (magnifier_ == MagnifierState::On) {
            switched = magnifier_off();
            magnifier_ = MagnifierState::Off;
        } else {
            Result<Settings> settings = load_settings();
            const std::uint32_t size = settings ? settings->pointer.magnifier_size : 240;
            const std::uint32_t zoom = settings ? settings->pointer.magnifier_zoom : 2;
            switched = magnifier_on(size, zoom);
            if (switched) {
                magnifier_ = MagnifierState::On;
            } else {
                (void)remove_magnifier_blocks();
            }
        }
        if (!switched) show_notice(MessageId::ErrorUnexpected, switched.error().display());
        return tray_->update([state = magnifier_](TrayState& tray) { tray.magnifier = state; });
    }

    std::string executable_;
    MagnifierState magnifier_;
    TrayService* tray_ = nullptr;
};

}  // namespace

Result<bool> run_resident() { return run_resident(ResidentOptions{}); }

Result<bool> run_resident(const ResidentOptions& options) {
    auto lock = take_instance_lock();
    if (!lock) return fail(lock.error());
    if (!lock->has_value()) return false;

    const std::uint8_t language =
        options.language_setting ? *options.language_setting : stored_language_setting();
    set_current_language(language_from_locale(language, system_locale()));

    auto channel = make_command_channel();
    if (!channel) return fail(channel.error());
    auto [sender, receiver] = std::move(*channel);

    MagnifierState magnifier = MagnifierState::NotOffered;
    if (std::getenv("LABWC_PID") != nullptr) {
        // Blocks a resident left behind when it ended without switching the magnifier off.
        (void)remove_magnifier_blocks();
        magnifier = MagnifierState::Off;
    }

    // Resolved once, before anything runs that a failure would have to undo.
    std::string executable = options.executable;
    if (executable.empty()) {
        Result<std::string> own = own_executable_path();
        if (!own) return fail(own.error());
        executable = std::move(*own);
    }

    TerminationSignals signals;
    if (!signals.ok()) return fail(Error::from_errno("cannot watch for termination signals"));

    TrayState state{std::move(sender), build_tray_icons(), magnifier, language};
    auto tray = TrayService::start(std::move(state), tray_callbacks(), {options.tray_startup_wait});
    if (!tray) return fail(tray.error());

    Resident resident(std::move(executable), magnifier);
    resident.serve(receiver, **tray, signals.fd());

    // Later clicks find the channel closed and are dropped.
    { CommandReceiver closed = std::move(receiver); }
    // A tray that ended on its own took the icon with it: the resident has nothing left to
    // serve and says why.
    std::optional<Error> tray_failure = (*tray)->failure();
    (*tray)->shutdown();
    if (resident.magnifier() == MagnifierState::On) (void)magnifier_off();
    if (tray_failure) return fail(std::move(*tray_failure));
    return true;
}

}  // namespace qv
