// Planes for the scan-line reader's tests: zint dumps rendered at module
// widths of a fraction of a pixel, and the damage a photo or a print brings
// (rows cut off, white lines between rows, strokes, turns and keystone).
#pragma once

#include <cstdint>
#include <string>

#include "reading/symbol_planes.h"

// The fixture dump of this name (tests/fixtures/scanlines/<name>.txt).
ModuleMatrix ScanlineDump(const std::string &name);

// Renders modules moduleWidth pixels wide (any fraction) and rowHeight
// pixels high, each pixel the share of light it covers (dark 0, light 255),
// with margin white pixels around. gap white lines follow every row but the
// last.
TestPlane RenderScaled(const ModuleMatrix &modules, double moduleWidth, int rowHeight, int margin, int gap = 0);

// Rows [y0, y1) of the plane only.
TestPlane CropRows(const TestPlane &plane, int y0, int y1);
// A dark straight stroke `thickness` pixels thick from (x0, y0) to (x1, y1).
void DrawStroke(TestPlane &plane, double x0, double y0, double x1, double y1, double thickness);
// Turned by quarter * 90 degrees clockwise, exactly.
TestPlane TurnQuarters(const TestPlane &plane, int quarter);
// Keystone: each row narrowed about the plane's centre line so that the
// plane's sides lean inwards towards the top by degrees (the bottom row
// keeps its width); bilinear, outside samples white.
TestPlane Keystone(const TestPlane &plane, double degrees);
