// An RGBA colour of four floats.
#pragma once

#include "orv/Export.h"

namespace orv {

class ORV_API CColor {
public:
    float r = 0, g = 0, b = 0, a = 1;

    CColor() = default;
    CColor(float ar, float ag, float ab, float aa) : r(ar), g(ag), b(ab), a(aa) {}
    static CColor MakeFromFloatArray(const float* rgba);

    bool operator==(const CColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

} // namespace orv
