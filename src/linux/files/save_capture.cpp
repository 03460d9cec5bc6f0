/*
 * Turns the editor's capture into file bytes, either an editable document or a PNG rendered from
 * the selection, then stores them under a fresh numbered name or over the opened document.
 */
#include "linux/files/save_capture.h"

#include "core/files/atomic_file.h"
#include "core/png/png_encoder.h"
#include "linux/files/output_name.h"
#include "linux/files/user_dirs.h"
#include "raster/export/render_selection.h"

namespace qv {

Result<SavedCapture> save_capture(const CaptureSave& editor, bool editable_request,
                                  const std::optional<std::filesystem::path>& folder) {
    bool opened = editor.opened_document.has_value();
    // An opened document flips the request: with one opened, a plain save (false) makes the bytes
    // editable and an editable request renders a PNG; with none, the request is taken as it is.
    bool editable = editable_request != opened;

    Result<std::vector<std::uint8_t>> bytes;
    if (editable) {
        bytes = write_editable_document(editor.engine, editor.document);
    } else {
        const DocumentSource& d = editor.document;
        Result<BgraImage> image = render_selection_bgra(editor.engine, d.capture, d.selection, d.objects, d.background);
        if (!image) return std::unexpected(image.error());
        bytes = encode_png_bgra(*image);
    }
    if (!bytes) return std::unexpected(bytes.error());

    // Only the plain save of an opened document writes back in place; every other case takes a new
    // name in the given folder or the pictures folder.
    if (editable_request || !opened) {
        std::filesystem::path target_folder = folder ? *folder : xdg_user_dir("XDG_PICTURES_DIR", "Pictures");
        Result<std::filesystem::path> path = write_to_free_output_name(*bytes, target_folder, editable);
        if (!path) return std::unexpected(path.error());
        return SavedCapture{std::move(*path), editable};
    }
    // This branch needs an opened document and no request, so the bytes here are always editable
    // and the result says so.
    Status written = rewrite_file(*editor.opened_document, *bytes);
    if (!written) return std::unexpected(written.error());
    return SavedCapture{*editor.opened_document, true};
}

}  // namespace qv
