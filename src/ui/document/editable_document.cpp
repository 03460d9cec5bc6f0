#include "ui/document/editable_document.h"

#include <cerrno>
#include <new>

#include "core/blur/apply_blur_regions.h"
#include "core/document/drawing_limits.h"
#include "core/png/png_encoder.h"
#include "core/quorv/scene.h"
#include "raster/export/render_selection.h"
#include "text/current_language.h"
#include "text/messages.h"
#include "ui/document/document_scene.h"

namespace qv {

namespace {

std::unexpected<Error> not_editable() {
    return fail(Error::visible(format_message(current_language(), MessageId::ErrorNotEditableCapture)));
}

bool capture_well_formed(const BgraImage& capture) {
    std::uint64_t width = capture.width;
    std::uint64_t height = capture.height;
    return width >= 1 && width <= BgraImage::max_drawable_width && height >= 1 &&
           width * height < (std::uint64_t{1} << 62) && capture.length_matches();
}

Result<std::vector<std::uint8_t>> write_document(TextEngine& engine, const DocumentSource& source);

}  // namespace

Result<std::vector<std::uint8_t>> write_editable_document(TextEngine& engine, const DocumentSource& source) {
    // A frame may be 32,768 pixels square: running out of memory is an error to show, not
    // a reason to end the editor with the user's unsaved work.
    try {
        return write_document(engine, source);
    } catch (const std::bad_alloc&) {
        return fail(Error::system(ENOMEM, "saving the editable image"));
    }
}

namespace {

Result<std::vector<std::uint8_t>> write_document(TextEngine& engine, const DocumentSource& source) {
    Result<BgraImage> selection_image =
        render_selection_bgra(engine, source.capture, source.selection, source.objects, source.background);
    if (!selection_image) return std::unexpected(selection_image.error());
    Result<std::vector<std::uint8_t>> base_png = encode_png_bgra(*selection_image);
    if (!base_png) return std::unexpected(base_png.error());
    selection_image = BgraImage{};  // not needed any more; frames can be large

    if (!source.selection || !capture_well_formed(source.capture)) return not_editable();
    const Box& selection = *source.selection;

    Box frame = document_frame(selection, source.capture.width, source.capture.height, source.monitors);
    PixelRect pixels = frame_pixels(frame);
    // The scene check below refuses such a frame anyway; refusing it before blurring,
    // copying and encoding it spares gigabytes on a very large desktop.
    if (pixels.width > max_frame_side || pixels.height > max_frame_side) return not_editable();

    const Scene scene = document_scene(DocumentSceneInput{source.capture, selection, source.objects, source.background,
                                                          source.last_id, source.monitors},
                                       frame);
    // A document that would be refused when opened is not written: the user keeps the work
    // and can still save it as a picture. The editor keeps its strokes, blur regions and texts
    // within the limits, but moving them into the frame rounds their coordinates.
    if (!check_scene_limits(scene) || drawing_limit_exceeded(scene.objects, scene.frame_width, scene.frame_height))
        return not_editable();

    Result<std::optional<BgraImage>> blurred = apply_blur_regions(source.capture, source.objects);
    if (!blurred) return std::unexpected(blurred.error());
    const BgraImage& screen = *blurred ? **blurred : source.capture;
    Result<BgraImage> frame_image = cut_frame(screen, pixels);
    if (!frame_image) return std::unexpected(frame_image.error());
    blurred->reset();

    frame_image->x = scene.origin_x;
    frame_image->y = scene.origin_y;

    Result<std::vector<std::uint8_t>> frame_png = encode_png_bgra(*frame_image);
    if (!frame_png) return std::unexpected(frame_png.error());
    frame_image = BgraImage{};

    std::vector<std::uint8_t> payload = document_payload(scene_version(scene), format_scene_text(scene), *frame_png);
    std::optional<std::vector<std::uint8_t>> file = embed_document_chunk(*base_png, payload);
    if (!file) return not_editable();
    return std::move(*file);
}

}  // namespace

MessageId document_error_message(DocumentError error) {
    switch (error) {
        case DocumentError::NotEditable:
            return MessageId::DocumentNotEditable;
        case DocumentError::Newer:
            return MessageId::DocumentNewer;
        case DocumentError::Damaged:
        case DocumentError::StrokesTooLong:
            break;
    }
    return MessageId::DocumentDamaged;
}

}  // namespace qv
