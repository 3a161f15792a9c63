/*
 * Builds a colour from four consecutive floats, read in the order red, green, blue, alpha.
 */
#include "orv/Color.h"

namespace orv {

CColor CColor::MakeFromFloatArray(const float* rgba) { return CColor(rgba[0], rgba[1], rgba[2], rgba[3]); }

} // namespace orv
