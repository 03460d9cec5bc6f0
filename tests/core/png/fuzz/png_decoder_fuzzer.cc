// Any bytes are either refused with an error or decode to an opaque image of the size
// their header declares, within the decoder's limits; a decoded image survives a round
// trip through the encoder unchanged. Whatever the direct reader takes, libpng takes too
// and reads to the same colours; decoding on two threads, in batches of any size, or in
// strips on three, takes and refuses the same files as on one, with the same pixels.
//
// The mutator keeps every chunk's CRC right (most of the time), so that damage reaches
// the inflater and the row filters instead of stopping at the first CRC.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/png/png_chunks.h"
#include "core/png/png_decoder.h"
#include "core/png/png_direct_reader.h"
#include "core/png/png_encoder.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    if (seed % 8 == 0) return size;  // a damaged CRC now and then
    const std::span<std::uint8_t> file(data, size);
    std::size_t at = qv::png_signature.size();
    while (const auto chunk = qv::png_chunk_at(file, at)) {
        const std::uint32_t crc = qv::png_crc(qv::png_crc(0, chunk->type), chunk->data);
        std::uint8_t* stored = data + at + qv::png_chunk_head_bytes + chunk->data.size();
        for (int i = 0; i < 4; ++i) stored[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at = chunk->end();
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // The size the first chunk declares, when it is an IHDR; anything else must fail.
    std::uint32_t width = 1, height = 1;
    if (size >= 24) width = qv::read_be32(data + 16), height = qv::read_be32(data + 20);

    {
        const auto one_thread = qv::read_plain_png_bgra_on(1, bytes);
        const auto two_threads = qv::read_plain_png_bgra_pipelined(bytes, 1 + size % 5, 2 + size % 3);
        const auto strips = qv::read_plain_png_bgra_on(3, bytes);
        check(one_thread.has_value() == two_threads.has_value() && one_thread.has_value() == strips.has_value());
        if (one_thread) check(one_thread->pixels == two_threads->pixels && one_thread->pixels == strips->pixels);
    }

    if (auto direct = qv::read_plain_png_bgra(bytes)) {
        auto reference = qv::read_png_samples(bytes);
        check(reference.has_value() && reference->channels >= 3);
        check(reference->width == direct->width && reference->height == direct->height);
        const std::uint8_t* samples = reference->samples.data();
        for (std::size_t i = 0; i < direct->pixels.size(); i += 4, samples += reference->channels) {
            check(direct->pixels[i] == samples[2] && direct->pixels[i + 1] == samples[1] &&
                  direct->pixels[i + 2] == samples[0] && direct->pixels[i + 3] == 255);
        }
    }

    auto image = qv::read_png_bgra(bytes, width, height);
    if (!image) {
        check(!image.error().display().empty());
        return 0;
    }
    check(image->width == width && image->height == height);
    check(std::uint64_t{width} * height <= qv::png_max_pixels);
    check(image->pixels.size() == std::size_t{width} * height * 4);
    for (std::size_t i = 3; i < image->pixels.size(); i += 4) check(image->pixels[i] == 255);

    if (image->pixels.size() <= 1 << 20) {
        auto encoded = qv::encode_png_bgra(*image);
        check(encoded.has_value());
        auto again = qv::read_png_bgra(*encoded, width, height);
        check(again.has_value() && again->pixels == image->pixels);
    }
    return 0;
}
