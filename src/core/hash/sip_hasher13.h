/*
 * Computes SipHash-1-3 of a byte stream that may arrive in any number of pieces. write packs the
 * bytes into little-endian 64-bit words and folds each one into the four-word state through
 * compress, holding any partial word in tail_. finish then folds in the length and the held bytes
 * and runs three more rounds. Splitting the same bytes differently across write calls gives the
 * same result. finish changes the state, so it is called once, after the last write.
 */
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qv {

// SipHash-1-3 over bytes written in pieces: keys for caches that must not collide by
// accident, cheap enough to hash every frame's drawing calls.
class SipHasher13 {
public:
    SipHasher13(std::uint64_t k0, std::uint64_t k1)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

    // Between calls tail_ holds at most seven bytes. The first loop completes a held partial word,
    // the second takes whole words straight from p, and the third holds what is left. For example,
    // with 3 bytes held and n = 12, five bytes complete that word and the other seven are held.
    void write(const unsigned char* p, std::size_t n) {
        length_ += n;
        while (n > 0 && tail_len_ != 0) {
            tail_ |= std::uint64_t{*p++} << (8 * tail_len_);
            --n;
            if (++tail_len_ == 8) {
                compress(tail_);
                tail_ = 0;
                tail_len_ = 0;
            }
        }
        while (n >= 8) {
            std::uint64_t m = 0;
            for (int i = 0; i < 8; ++i) m |= std::uint64_t{p[i]} << (8 * i);
            compress(m);
            p += 8;
            n -= 8;
        }
        while (n > 0) {
            tail_ |= std::uint64_t{*p++} << (8 * tail_len_++);
            --n;
        }
    }

    std::uint64_t finish() {
        // The low byte of the total length goes in the top byte. tail_ holds at most seven bytes
        // below it, so the two never overlap.
        const std::uint64_t b = (std::uint64_t{length_ & 0xFF} << 56) | tail_;
        compress(b);
        v2_ ^= 0xFF;
        round();
        round();
        round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    void round() {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = std::rotl(v2_, 32);
    }
    // One round per message word here and three rounds in finish make this the 1-3 variant.
    void compress(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    unsigned tail_len_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace qv
