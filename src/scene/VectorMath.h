// The two vector formulas that normals and the quadrilateral rule share, inline so that the builder's
// independent normalisations overlap. The operation order is fixed so that results are the same bit for bit
// on every build (contraction is off for the whole project).
#pragma once

#include <cmath>
#include <limits>

#include "orv/Vec.h"

#if defined(__GNUC__)
#define OBJ_VECTOR_INLINE inline __attribute__((always_inline))
#else
#define OBJ_VECTOR_INLINE inline
#endif

// Length in single precision, reciprocal in double; shorter than the float epsilon gives zero.
OBJ_VECTOR_INLINE orv::CVec3<float> NormalizeVector(const orv::CVec3<float>& v) {
    const float fLength = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (fLength < std::numeric_limits<float>::epsilon()) return orv::CVec3<float>(0.0f, 0.0f, 0.0f);
    const float fInv = static_cast<float>(1.0 / static_cast<double>(fLength));
    return orv::CVec3<float>(v.x * fInv, v.y * fInv, v.z * fInv);
}

// (p1 - p0) x (p2 - p0), unnormalised.
OBJ_VECTOR_INLINE orv::CVec3<float> FaceNormal(const orv::CVec3<float>& p0, const orv::CVec3<float>& p1,
                                               const orv::CVec3<float>& p2) {
    const float e1x = p1.x - p0.x, e1y = p1.y - p0.y, e1z = p1.z - p0.z;
    const float e2x = p2.x - p0.x, e2y = p2.y - p0.y, e2z = p2.z - p0.z;
    return orv::CVec3<float>(e1y * e2z - e1z * e2y, e1z * e2x - e1x * e2z, e1x * e2y - e1y * e2x);
}
