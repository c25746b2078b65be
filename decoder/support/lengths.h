// The length of a vector, √(dx² + dy²): the square root of the sum of the
// squares, as the stages measure every length and distance. The square root
// is one processor instruction, so a decode does not reach the C library's
// hypotenuse (nor bring in its pages on a process's first call); for whole
// numbers below 2^26 the sum is exact and the length correctly rounded.
#pragma once

#include <cmath>

inline double Length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }
