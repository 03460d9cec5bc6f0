#pragma once

#include <cmath>

namespace qv {

// A point or a vector in document pixels (x to the right, y downwards).
struct Point {
    double x = 0.0;
    double y = 0.0;

    // Numeric comparison: 0.0 equals -0.0 and a NaN equals nothing.
    friend bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }
    friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend Point operator-(Point a) { return {-a.x, -a.y}; }
    friend Point operator*(Point a, double k) { return {a.x * k, a.y * k}; }
    friend Point operator*(double k, Point a) { return {a.x * k, a.y * k}; }
    friend Point operator/(Point a, double k) { return {a.x / k, a.y / k}; }
};

inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
inline double length(Point a) { return std::hypot(a.x, a.y); }
inline double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
inline bool is_finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Turns `p` about `centre` by `angle` radians; positive angles turn clockwise on the
// screen because y grows downwards.
inline Point rotate_about(Point p, Point centre, double angle) {
    double c = std::cos(angle);
    double s = std::sin(angle);
    double dx = p.x - centre.x;
    double dy = p.y - centre.y;
    return {centre.x + c * dx - s * dy, centre.y + s * dx + c * dy};
}

// Turns a vector (a point relative to the origin) by `angle` radians.
inline Point rotate_vector(Point v, double angle) {
    double c = std::cos(angle);
    double s = std::sin(angle);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}

}  // namespace qv
