#include "raster/text/layout_key.h"

#include <bit>
#include <cstring>

namespace qv {
namespace {

class SipHasher13 {
public:
    SipHasher13(std::uint64_t k0, std::uint64_t k1)
        : v0_(k0 ^ 0x736f6d6570736575ULL),
          v1_(k1 ^ 0x646f72616e646f6dULL),
          v2_(k0 ^ 0x6c7967656e657261ULL),
          v3_(k1 ^ 0x7465646279746573ULL) {}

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

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
    SipHasher13 h(k0, k1);
    h.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return h.finish();
}

std::uint64_t layout_key(TextStyle style, float size, std::string_view text) {
    SipHasher13 h(0, 0);
    const unsigned char style_byte = static_cast<unsigned char>(style);
    h.write(&style_byte, 1);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(size);
    const unsigned char size_bytes[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                         static_cast<unsigned char>(bits >> 16),
                                         static_cast<unsigned char>(bits >> 24)};
    h.write(size_bytes, 4);
    h.write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    const unsigned char end = 0xFF;
    h.write(&end, 1);
    return h.finish();
}

}  // namespace qv
