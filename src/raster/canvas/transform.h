#pragma once

#include <cmath>

namespace qv {

// An affine transform in single precision: (x, y) -> (sx·x + kx·y + tx, ky·x + sy·y + ty).
struct Transform {
    float sx = 1, kx = 0, ky = 0, sy = 1, tx = 0, ty = 0;

    static Transform identity() { return {}; }
    static Transform translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static Transform scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }

    bool is_finite() const {
        return std::isfinite(sx) && std::isfinite(kx) && std::isfinite(ky) && std::isfinite(sy) && std::isfinite(tx) &&
               std::isfinite(ty);
    }
    // Finite with a finite, non-zero determinant: safe to hand to the rasteriser.
    bool is_invertible() const {
        const float det = sx * sy - kx * ky;
        return is_finite() && std::isfinite(det) && det != 0.0f;
    }
    bool is_translation() const { return sx == 1.0f && sy == 1.0f && kx == 0.0f && ky == 0.0f; }

    float map_x(float x, float y) const { return sx * x + kx * y + tx; }
    float map_y(float x, float y) const { return ky * x + sy * y + ty; }

    friend bool operator==(const Transform&, const Transform&) = default;
};

// The transform that applies `b` first and then `a`.
inline Transform operator*(const Transform& a, const Transform& b) {
    return {a.sx * b.sx + a.kx * b.ky, a.sx * b.kx + a.kx * b.sy,        a.ky * b.sx + a.sy * b.ky,
            a.ky * b.kx + a.sy * b.sy, a.sx * b.tx + a.kx * b.ty + a.tx, a.ky * b.tx + a.sy * b.ty + a.ty};
}

}  // namespace qv
