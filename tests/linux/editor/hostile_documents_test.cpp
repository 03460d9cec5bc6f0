// Documents the format admits but that cost the most to show: each opens to a frame with
// the memory its objects need, or is refused with a message before a window opens. The
// sizes here show the faults; the full sizes and their time are the benchmark's.

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/blur/apply_blur_regions.h"
#include "core/document/drawing_limits.h"
#include "core/png/png_decoder.h"
#include "core/quorv/container.h"
#include "linux/editor/editor_fixture.h"
#include "linux/editor/editor_frame_under.h"
#include "linux/editor/editor_input.h"
#include "linux/files/files_test_support.h"
#include "linux/launcher/open_document.h"
#include "raster/text/long_text.h"
#include "support/hostile_documents.h"
#include "text/current_language.h"

namespace qv {
namespace hostile_documents_test {

using namespace test;

// The document written to a file and read back as the command line opens it.
Result<DocumentToOpen> through_a_file(const Scene& scene) {
    TempFolder folder;
    const std::vector<std::uint8_t> bytes = hostile_document(scene);
    write_text(folder / "hostile.png", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return load_document(folder / "hostile.png");
}

// The editor showing an opened document, its first frame drawn.
struct Shown {
    Editor editor;
    Pixmap frame;
    explicit Shown(const DocumentToOpen& document) : editor(document.scene.frame_width, document.scene.frame_height) {
        Result<BgraImage> image =
            read_png_bgra(document.frame_png, document.scene.frame_width, document.scene.frame_height);
        EXPECT_TRUE(image);
        if (image) editor.app.edit.image = std::move(*image);
        editor.state().objects = document.scene.objects;
        editor.state().last_id = document.scene.last_id;
        editor.app.edit.ui.region = document.scene.region;
        frame = editor.frame();
    }
};

std::size_t differing_pixels(const Pixmap& a, const BgraImage& b) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); i += 4)
        differ += std::memcmp(a.pixels.data() + i, b.pixels.data() + i, 4) != 0;
    return differ + (a.pixels.size() != b.pixels.size());
}

TEST(HostileDocuments, EachOpensOrIsRefusedWithAMessage) {
    set_current_language(Language::English);
    struct Case {
        Hostile kind;
        std::uint64_t count;
        std::uint32_t width, height;
        const char* refusal;  // null: opens
    };
    const std::vector<Case> cases = {
        {Hostile::BlurOverFrame, 300, 640, 480, nullptr},
        {Hostile::BlurStairs, 40, 1920, 1080, "its blur regions cover more than the editor can blur"},
        {Hostile::Zigzag, 2'000, 1920, 1080, "its strokes are longer than the editor can draw"},
        {Hostile::Stroke, 30'000, 640, 480, nullptr},
        {Hostile::Stroke, 200'000, 640, 480, "its strokes are longer than the editor can draw"},
        {Hostile::ChainedArrows, 10'000, 1280, 720, nullptr},
        {Hostile::UniqueTexts, 9, 640, 480, "its texts are longer than the editor can lay out"},
        {Hostile::LongLines, 3, 640, 480, "its texts are longer than the editor can lay out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hostile_name(c.kind, c.count));
        const Result<DocumentToOpen> document = through_a_file(hostile_scene(c.kind, c.count, c.width, c.height));
        if (c.refusal) {
            ASSERT_FALSE(document);
            EXPECT_TRUE(document.error().is_visible());
            EXPECT_NE(document.error().display().find(std::string(": ") + c.refusal), std::string::npos)
                << document.error().display();
            continue;
        }
        ASSERT_TRUE(document) << document.error().display();
        Shown shown(*document);
        EXPECT_GT(differing_pixels(shown.frame, shown.editor.app.edit.image), 0u) << "nothing was drawn";
        if (c.kind == Hostile::BlurOverFrame) {
            // Only the last region shows, and only it is blurred and kept.
            const BlurCache& cache = shown.editor.app.blur.cache;
            EXPECT_EQ(cache.composite(), nullptr);
            EXPECT_EQ(cache.kept_pixels(), std::uint64_t{c.width} * c.height);
        }
    }
    // Far more points than a hand draws are refused however short the stroke.
    std::vector<SceneObject> many{
        SceneObject{.id = 1, .kind = Stroke{std::vector<Point>(max_stroke_points + 1, Point{3, 3}), {}, false}}};
    EXPECT_EQ(drawing_limit_exceeded(many, 64, 64), "its strokes are longer than the editor can draw");
    std::get<Stroke>(many[0].kind).points.pop_back();
    EXPECT_EQ(drawing_limit_exceeded(many, 64, 64), std::nullopt);
}

// Texts count what measuring them on opening shapes: each distinct line of a size once,
// wherever it repeats, a long line and a wrapped box's lines three times.
TEST(HostileDocuments, TextsCountTheLinesTheEditorShapes) {
    auto text = [](std::string body, double size, std::optional<LabelMode> label = std::nullopt) {
        return SceneObject{.kind = Text{.label = label, .text = std::move(body), .size = size}};
    };
    const LabelMode fit{LabelKind::Fit, 0}, wrap{LabelKind::Wrap, 300}, other_wrap{LabelKind::Wrap, 200};
    struct Case {
        const char* name;
        std::vector<SceneObject> objects;
        std::uint64_t bytes;
    };
    const std::vector<Case> cases = {
        {"lines", {text("one\ntwo\n\nthree", 20)}, 11},
        {"repeated lines", {text("same\nsame\nother\nsame", 20), text("same", 20, fit)}, 9},
        {"another size", {text("same", 20), text("same", 21)}, 8},
        {"wrapped", {text("same\nsame", 20, wrap), text("same", 20), text("same", 20, other_wrap)}, 12 + 4 + 12},
        {"a long line", {text(std::string(8192, 'x'), 20), text(std::string(8191, 'y'), 20)}, 3 * 8192 + 8191},
        {"no texts", {SceneObject{.kind = Blur{0, 0, 5, 5}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shaped_text_bytes(c.objects), c.bytes);
    }
    // At the limit a document opens; past it, it is refused.
    std::vector<SceneObject> many{text(std::string(max_shaped_text_bytes / 3, 'x'), 20)};
    EXPECT_EQ(drawing_limit_exceeded(many, 64, 64), std::nullopt);
    std::get<Text>(many[0].kind).text += "\n" + std::string(max_shaped_text_bytes % 3 + 1, 'y');
    EXPECT_EQ(drawing_limit_exceeded(many, 64, 64), "its texts are longer than the editor can lay out");
}

// A document's texts are measured together as it opens, their lines shaped on several
// threads: each comes out as measured alone on one thread, plain, fitted or wrapped, long
// or short, with lines shared between texts and lines long enough to be cut in pieces.
TEST(HostileDocuments, TextsMeasuredTogetherMeasureAsEachAlone) {
    std::string prose, long_line;
    for (int i = 0; prose.size() < 100'000; ++i)
        prose += "line " + std::to_string(i % 700) + (i % 3 ? " of prose\n" : " \u0915\u094D\u0937 \u0644\u0627\n");
    while (long_line.size() < 30'000) long_line += "one long line AV To ";
    const std::vector<std::pair<std::string, std::optional<LabelMode>>> texts = {
        {prose, std::nullopt},
        {prose + long_line, LabelMode{LabelKind::Fit, 0}},
        {long_line + "\n" + prose, LabelMode{LabelKind::Wrap, 400}},
        {long_line, std::nullopt},
        {"short\ntext", std::nullopt},
        {prose.substr(0, 70'000), LabelMode{LabelKind::Fit, 0}},
        {long_line, LabelMode{LabelKind::Wrap, 250}},
        {"short\n" + prose, LabelMode{LabelKind::Wrap, 400}},
        {long_line + "\n" + prose, LabelMode{LabelKind::Wrap, 400}},
    };
    std::vector<SceneObject> objects;
    for (const auto& [body, label] : texts)
        for (const double size : {13.0, 20.0})
            objects.push_back(SceneObject{.kind = Text{.label = label, .text = body, .size = size}});
    TextEngine together = fresh_engine(), alone = fresh_engine();
    alone.shared_shaping_bytes = std::numeric_limits<std::size_t>::max();
    std::vector<SceneObject> measured = objects;
    remeasure_text_objects(together, measured);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        remeasure_text_object(alone, objects[i]);
        EXPECT_EQ(std::get<Text>(measured[i].kind).extent, std::get<Text>(objects[i].kind).extent);
        EXPECT_GT(std::get<Text>(measured[i].kind).extent.width, 0.0);
    }
    // Opening also cut the long lines in the pieces that the first frame draws.
    const LongText& text = long_text(together, prose + long_line, TextStyle::Annotation, 13);
    EXPECT_TRUE(text.lines.back().planned);
    EXPECT_TRUE(text.lines.back().pieces);
}

// The blurred regions come kept one by one, or beyond what is kept as one composite; either
// way the frame shows what blurring every region of the list in turn gives, and again after
// a region moves.
TEST(HostileDocuments, KeptAndCompositeBlursShowThePlainPixels) {
    struct Case {
        Hostile kind;
        std::uint64_t count;
        bool composite;
    };
    // Small frames and a small budget for keeping regions show both ways at little cost.
    const std::uint32_t w = 640, h = 360;
    const std::uint64_t kept_pixels = 4 * w * h;
    for (const Case c : {Case{Hostile::BlurOverFrame, 12, false}, Case{Hostile::BlurStairs, 4, false},
                         Case{Hostile::BlurStairs, 20, true}}) {
        SCOPED_TRACE(hostile_name(c.kind, c.count));
        Scene scene = hostile_scene(c.kind, c.count, w, h);
        const std::vector<std::uint8_t> file = hostile_document(scene);
        const auto read = read_quorv_document(file);
        ASSERT_TRUE(read);
        Result<BgraImage> image = read_png_bgra(read->frame_png, w, h);
        ASSERT_TRUE(image);
        Pixmap frame{w, h, image->pixels};
        BlurCache cache(kept_pixels);
        for (int step = 0; step < 2; ++step) {
            SCOPED_TRACE(step == 0 ? "first frame" : "a region moved");
            const std::vector<SceneObject>& objects = scene.objects;
            const std::vector<BlurJob> jobs = collect_blur_jobs(objects, w, h);
            ASSERT_TRUE(cache.update(*image, jobs));
            EXPECT_EQ(cache.composite() != nullptr, c.composite);
            const std::vector<bool> drawn(objects.size(), true);
            const std::vector<PixelRect> ink(objects.size());
            const UnderScene under{*image, cache, jobs, scene.region, {}, {}, objects, drawn};
            ASSERT_TRUE(paint_under_in_bands(under, frame, shared_engine(), ink));
            const Result<std::optional<BgraImage>> plain = apply_blur_regions(*image, objects);
            ASSERT_TRUE(plain && plain->has_value());
            EXPECT_EQ(differing_pixels(frame, **plain), 0u);
            Blur& moved = std::get<Blur>(scene.objects[c.count / 2].kind);
            moved.x0 += 7;
            moved.y1 -= 100;
        }
    }
}

}  // namespace hostile_documents_test
}  // namespace qv
