// Lengths and directions of vectors, and whole numbers near a value, as
// the stages use them on every symbol: each is what the C library's
// mathematics function gives (up to the sign of a zero where noted) for the
// values the stages pass, without a call to it, so that a process's first
// decode of an upright symbol does not bring in that library's pages.
//
// The length of a vector, √(dx² + dy²): the square root of the sum of the
// squares, as the stages measure every length and distance. The square root
// is one processor instruction, so a decode does not reach the C library's
// hypotenuse (nor bring in its pages on a process's first call); for whole
// numbers below 2^26 the sum is exact and the length correctly rounded.
#pragma once

#include <cmath>
#include <cstdint>

inline double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The direction of (dx, dy) in radians, std::atan2(dy, dx). A vector along
// the positive x axis, as an upright symbol's edges give, has direction +0
// or -0 with the sign of dy, exactly what atan2 returns for it; that case
// is answered without the call (nor the pages of its tables on a first
// call).
inline double Direction(double dy, double dx) { return dy == 0 && dx > 0 ? dy : std::atan2(dy, dx); }

// std::llround(x) (halves away from zero) for |x| below 2^52, where the
// whole part is exact and the fraction left is exact too; without the call.
inline int64_t RoundHalfAway(double x) {
    int64_t whole = static_cast<int64_t>(x);
    const double fraction = x - static_cast<double>(whole);
    if (fraction >= 0.5) ++whole;
    if (fraction <= -0.5) --whole;
    return whole;
}

// std::floor(x) and std::ceil(x) for |x| below 2^52 (a whole result of 0
// may come out as +0 where the library gives -0).
inline double FloorOf(double x) {
    const double whole = static_cast<double>(static_cast<int64_t>(x));
    return whole > x ? whole - 1.0 : whole;
}
inline double CeilOf(double x) {
    const double whole = static_cast<double>(static_cast<int64_t>(x));
    return whole < x ? whole + 1.0 : whole;
}

// std::sin and std::cos of angle; those of +0 and -0 (sine: the angle
// itself, cosine: 1, as the C library gives them) without a call.
inline void SineCosine(double angle, double *sine, double *cosine) {
    if (angle == 0) {
        *sine = angle;
        *cosine = 1.0;
        return;
    }
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}
