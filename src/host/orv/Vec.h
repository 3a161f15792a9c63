// Plain vector records of the foundation library, held by value in arrays.
#pragma once

namespace orv {

template <class T>
struct CVec2 {
    T x{}, y{};
    // The member initialisers still apply, so a default CVec2<float> is (0, 0).
    CVec2() = default;
    CVec2(T ax, T ay) : x(ax), y(ay) {}
    bool operator==(const CVec2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CVec2& o) const { return !(*this == o); }
};

// With float members this stays trivially copyable, which GrowableArray asserts before moving
// entries with realloc; a hand-written copy constructor or destructor would stop that compiling.
template <class T>
struct CVec3 {
    T x{}, y{}, z{};
    CVec3() = default;
    CVec3(T ax, T ay, T az) : x(ax), y(ay), z(az) {}
    bool operator==(const CVec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const CVec3& o) const { return !(*this == o); }
};

template <class T>
struct CVec4 {
    T x{}, y{}, z{}, w{};
    CVec4() = default;
    CVec4(T ax, T ay, T az, T aw) : x(ax), y(ay), z(az), w(aw) {}
    // Exact comparison: for floats, 0 equals -0, and a NaN member makes a vector unequal to
    // itself.
    bool operator==(const CVec4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const CVec4& o) const { return !(*this == o); }
};

} // namespace orv
