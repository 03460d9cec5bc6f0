/*
 * Switches labwc's magnifier by editing the user rc.xml and theme override and then telling labwc
 * to read them again. magnifier_on reads the user and system files, has magnifier_on_texts compute
 * both new texts before writing either, then reconfigures and presses the Task button.
 * remove_magnifier_blocks strips the program's blocks from whichever of the two files exist.
 */
#include "linux/labwc/magnifier.h"

#include <cstdlib>

#include "core/labwc/magnifier_edit.h"
#include "linux/labwc/config_file.h"
#include "linux/labwc/labwc_paths.h"
#include "linux/labwc/labwc_reconfigure.h"
#include "linux/virtual_pointer/task_button.h"

namespace qv {

namespace {

// The view points into the optional passed in and is valid only while that optional lives.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// Applies one clean-up edit; true when the file changed.
Result<bool> apply(const std::filesystem::path& path, FileEdit edit) {
    switch (edit.kind) {
        case FileEdit::Kind::Keep:
            return false;
        case FileEdit::Kind::Write: {
            Status done = write_config_file(path, edit.text);
            if (!done) return std::unexpected(done.error());
            return true;
        }
        case FileEdit::Kind::Remove: {
            // Removing goes through write_or_remove_config_file with no text, which unlinks the
            // file and accepts that it is already gone.
            Status done = write_or_remove_config_file(path, std::nullopt);
            if (!done) return std::unexpected(done.error());
            return true;
        }
    }
    return false;
}

}  // namespace

Status magnifier_on(std::uint32_t size, std::uint32_t zoom) {
    const LabwcPaths paths = labwc_config_paths();
    auto rc = read_config_file(paths.rc);
    if (!rc) return std::unexpected(rc.error());
    const std::string first_system = first_system_config(paths);
    // When labwc merges, the edit sees all system files joined; otherwise it sees only the first
    // readable one, the same text as first_system.
    const std::string system = paths.merge ? read_system_config(paths) : first_system;
    auto theme = read_config_file(paths.theme);

    MagnifierOnInput input;
    input.user_rc = view_of(*rc);
    input.first_system_rc = first_system;
    input.system_config = system;
    input.merge = paths.merge;
    input.size = size;
    input.zoom = zoom;
    // With the theme unreadable the texts are still computed once, so an rc.xml error is reported
    // ahead of the theme's error; nothing is written.
    if (!theme) {
        // A bad rc.xml is the first thing to report.
        if (auto texts = magnifier_on_texts(input); !texts) return std::unexpected(texts.error());
        return std::unexpected(theme.error());
    }
    input.user_theme = view_of(*theme);
    auto texts = magnifier_on_texts(input);
    if (!texts) return std::unexpected(texts.error());

    // The steps run in order rc.xml, theme, reconfigure, press, and a failure stops the rest, so
    // the rc.xml may already be written when a later step fails.
    if (Status done = write_config_file(paths.rc, texts->rc); !done) return done;
    if (Status done = write_config_file(paths.theme, texts->theme); !done) return done;
    if (Status done = labwc_reconfigure(); !done) return done;
    return press_task_button(true);
}

Status remove_magnifier_blocks() {
    const LabwcPaths paths = labwc_config_paths();
    bool changed = false;

    auto rc = read_config_file(paths.rc);
    if (!rc) return std::unexpected(rc.error());
    if (*rc) {
        // A missing rc.xml is left alone; an existing one is kept, rewritten or removed as the
        // edit decides from its text and the first system rc.xml.
        auto done = apply(paths.rc, rc_without_magnifier(**rc, first_system_config(paths)));
        if (!done) return std::unexpected(done.error());
        changed = *done;
    }

    auto theme = read_config_file(paths.theme);
    if (!theme) return std::unexpected(theme.error());
    if (*theme) {
        auto done = apply(paths.theme, theme_without_magnifier(**theme));
        if (!done) return std::unexpected(done.error());
        changed = changed || *done;
    }

    // labwc is asked to read its files again only when a file changed and LABWC_PID is set.
    if (changed && std::getenv("LABWC_PID") != nullptr) return labwc_reconfigure();
    return {};
}

Status magnifier_off() {
    // The press goes first, while the blocks still bind the Task button.
    Status pressed = press_task_button(false);
    // A failure to remove the blocks is reported ahead of a failed press, whose error is returned
    // only when the removal succeeded.
    if (Status removed = remove_magnifier_blocks(); !removed) return removed;
    return pressed;
}

}  // namespace qv
