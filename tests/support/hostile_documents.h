#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/quorv/scene.h"

namespace qv::test {

// Documents the format admits that cost the editor the most to show, built at any size.
enum class Hostile : std::uint8_t {
    BlurOverFrame,   // `count` blur regions, each over the whole frame
    BlurStairs,      // `count` blur regions over the frame, each starting a little right of the one below
    Stroke,          // one pen stroke of `count` points scribbled over the frame, a few pixels apart
    Scrawl,          // one pen stroke of `count` points about 35 pixels apart, crossing itself everywhere
    Zigzag,          // one pen stroke of `count` points, each at the other edge of the frame
    ChainedArrows,   // `count` short arrows over the frame, each one's end attached to the next
    Texts,           // `count` texts of 1 MiB each, one line over and over
    UniqueTexts,     // `count` texts of 1 MiB each, no line like another
    WrappedTexts,    // `count` boxes wrapped at 30 % of the frame's width, each of 1 MiB, no line like another
    LongLines,       // `count` boxes wrapped at 30 % of the frame's width, each one line of 1 MiB
    PlainLongLines,  // `count` texts, each one line of 1 MiB
    Rectangles,      // `count` small rectangles tiling the frame
    Ellipses,        // `count` small ellipses tiling the frame
    Lines,           // `count` short lines without heads tiling the frame
    Letters,         // `count` texts of one letter each, a few letters in turn
    Numbers,         // `count` texts, each its own number: no two shaped alike
    HoledFills,      // `count` filled rectangles, each fill cut by the next 39 as holes
};

std::string hostile_name(Hostile kind, std::uint64_t count);

// The scene, its region the whole frame of `width` × `height`; ids count up from 1.
Scene hostile_scene(Hostile kind, std::uint64_t count, std::uint32_t width, std::uint32_t height);

// The editable image holding the scene, over a frame with detail everywhere.
std::vector<std::uint8_t> hostile_document(const Scene& scene);

}  // namespace qv::test
