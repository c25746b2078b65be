#!/usr/bin/env python3
"""Writes skew_tables.h: the sine and cosine of i * 0.2 degrees, i = 0..1799,
as exact hexadecimal literals of the values the C library's sin and cos give
(Python's math.sin and math.cos call them), so the skew vote's tables cost
nothing at run time and hold the same numbers as when they were computed on
first use. The reading tests compare every entry with std::sin and std::cos.

    python3 decoder/reading/make_skew_tables.py > decoder/reading/skew_tables.h
"""
import math

COUNT = 1800
STEP = 0.003490658503987778  # 0.2 degrees in radians, as in skew.cpp


def literals(values):
    lines = []
    for i in range(0, len(values), 4):
        lines.append("    " + ", ".join(v.hex() for v in values[i:i + 4]) + ",")
    return "\n".join(lines)


angles = [i * STEP for i in range(COUNT)]
print("// Made by make_skew_tables.py (do not edit): sin and cos of i * 0.2 degrees,")
print("// i = 0..1799, as the C library computes them.")
print("#pragma once")
print()
print("constexpr double kSkewSine[1800] = {")
print(literals([math.sin(a) for a in angles]))
print("};")
print()
print("constexpr double kSkewCosine[1800] = {")
print(literals([math.cos(a) for a in angles]))
print("};")
