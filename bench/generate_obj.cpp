// Deterministic generator of large OBJ inputs for the benchmarks: the same arguments give the same bytes on every
// machine (fixed-seed integer PRNG, numbers formatted from integers, no locale or printf involved).
//
//   generate_obj --kind quads|triangles --size-mb N --out FILE [--seed S]
//
// quads:     objects of several groups, each group a curved patch with usemtl, "s 1" or "s off", its own v/vt/vn
//            block and faces "f a/b/c" as quads plus some convex 5- to 8-gons; FILE's .mtl sibling is written too.
// triangles: one scan-like height-field mesh, all "v x y z" first, then "f a b c" triangles only.
// The file grows until it holds at least N MiB; the last group or row is always whole.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// splitmix64: tiny, well mixed, and fully specified, so the output never depends on the standard library.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    int Int(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); } // [lo, hi]
};

class Out {
public:
    explicit Out(FILE* f) : m_f(f) { m_buf.reserve(kFlush + 4096); }
    ~Out() { Flush(); }
    void Flush() {
        if (!m_buf.empty() && std::fwrite(m_buf.data(), 1, m_buf.size(), m_f) != m_buf.size()) {
            std::fprintf(stderr, "generate_obj: write failed\n");
            std::exit(1);
        }
        m_total += m_buf.size();
        m_buf.clear();
    }
    void Str(const char* s) { m_buf += s; }
    void Str(const std::string& s) { m_buf += s; }
    void Ch(char c) { m_buf += c; }
    void UInt(uint64_t v) {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n) m_buf += tmp[--n];
    }
    // Six decimals, rounded half away from zero from the double; "-0.000000" never appears.
    void Fixed6(double v) {
        int64_t micro = int64_t(std::llround(v * 1e6));
        if (micro < 0) {
            m_buf += '-';
            micro = -micro;
        }
        UInt(uint64_t(micro / 1000000));
        m_buf += '.';
        char frac[6];
        int64_t f = micro % 1000000;
        for (int i = 5; i >= 0; --i) {
            frac[i] = char('0' + f % 10);
            f /= 10;
        }
        m_buf.append(frac, 6);
    }
    void EndLine() {
        m_buf += '\n';
        if (m_buf.size() >= kFlush) Flush();
    }
    uint64_t Written() const { return m_total + m_buf.size(); }

private:
    static constexpr size_t kFlush = 1 << 20;
    FILE* m_f;
    std::string m_buf;
    uint64_t m_total = 0;
};

struct V3 {
    double x, y, z;
};
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Mul(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Norm(V3 a) {
    double l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return l > 0 ? Mul(a, 1.0 / l) : V3{0, 0, 1};
}
V3 RandomUnit(Rng& r) {
    for (;;) {
        V3 v{r.Range(-1, 1), r.Range(-1, 1), r.Range(-1, 1)};
        double l2 = v.x * v.x + v.y * v.y + v.z * v.z;
        if (l2 > 0.01 && l2 <= 1) return Norm(v);
    }
}

void Vec3Line(Out& o, const char* kw, V3 v) {
    o.Str(kw);
    o.Fixed6(v.x);
    o.Ch(' ');
    o.Fixed6(v.y);
    o.Ch(' ');
    o.Fixed6(v.z);
    o.EndLine();
}
void CornerRef(Out& o, uint64_t v, uint64_t t, uint64_t n) {
    o.Ch(' ');
    o.UInt(v);
    o.Ch('/');
    o.UInt(t);
    o.Ch('/');
    o.UInt(n);
}

constexpr int kMaterials = 24;
constexpr double kPi = 3.14159265358979323846;

std::string MaterialName(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "material_%02d", i);
    return b;
}

bool WriteMtl(const std::string& path, uint64_t seed) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    {
        Out o(f);
        Rng r{seed ^ 0x6D746CULL};
        o.Str("# generated materials");
        o.EndLine();
        for (int i = 0; i < kMaterials; ++i) {
            o.Ch('\n');
            o.Str("newmtl ");
            o.Str(MaterialName(i));
            o.EndLine();
            Vec3Line(o, "Ka ", {r.Range(0, 0.2), r.Range(0, 0.2), r.Range(0, 0.2)});
            Vec3Line(o, "Kd ", {r.Range(0.2, 1), r.Range(0.2, 1), r.Range(0.2, 1)});
            Vec3Line(o, "Ks ", {r.Range(0, 0.5), r.Range(0, 0.5), r.Range(0, 0.5)});
            o.Str("Ns ");
            o.Fixed6(r.Range(1, 200));
            o.EndLine();
            o.Str("d ");
            o.Fixed6(i % 6 == 5 ? r.Range(0.3, 0.9) : 1.0);
            o.EndLine();
            o.Str("illum 2");
            o.EndLine();
        }
    }
    return std::fclose(f) == 0;
}

// A curved patch of cols x rows grid corners, every corner with its own v, vt and vn; then quads over the grid
// and a few convex n-gons lying in the patch's tangent plane.
void WritePatch(Out& o, Rng& r, uint64_t& nextVertex) {
    const int cols = r.Int(8, 40), rows = r.Int(8, 40);
    const V3 origin{r.Range(-500, 500), r.Range(-500, 500), r.Range(-500, 500)};
    const V3 ax = Norm(RandomUnit(r));
    const V3 ay = Norm(Cross(RandomUnit(r), ax));
    const V3 az = Cross(ax, ay);
    const double step = r.Range(0.05, 2.5), amp = r.Range(0.0, 3.0), freq = r.Range(0.05, 0.6);
    auto height = [&](double u, double v) { return amp * std::sin(freq * u) * std::cos(freq * v); };
    auto point = [&](double u, double v) {
        return Add(origin, Add(Mul(ax, u * step), Add(Mul(ay, v * step), Mul(az, height(u, v)))));
    };
    auto normal = [&](double u, double v) {
        const double du = amp * freq * std::cos(freq * u) * std::cos(freq * v) / step;
        const double dv = -amp * freq * std::sin(freq * u) * std::sin(freq * v) / step;
        return Norm(Add(az, Add(Mul(ax, -du), Mul(ay, -dv))));
    };

    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) Vec3Line(o, "v ", point(i, j));
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            o.Str("vt ");
            o.Fixed6(double(i) / (cols - 1));
            o.Ch(' ');
            o.Fixed6(double(j) / (rows - 1));
            o.EndLine();
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) Vec3Line(o, "vn ", normal(i, j));

    const uint64_t base = nextVertex;
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i + 1 < cols; ++i) {
            const uint64_t a = base + uint64_t(j) * cols + i, b = a + 1, c = a + 1 + cols, d = a + cols;
            o.Ch('f');
            CornerRef(o, a, a, a);
            CornerRef(o, b, b, b);
            CornerRef(o, c, c, c);
            CornerRef(o, d, d, d);
            o.EndLine();
        }
    nextVertex += uint64_t(cols) * rows;

    // Regular polygons with jittered angles stay convex; the jitter keeps every gon a little different.
    const int gons = (cols - 1) * (rows - 1) / 25 + 1;
    for (int g = 0; g < gons; ++g) {
        const int n = r.Int(5, 8);
        const double cu = r.Range(0, cols), cv = r.Range(0, rows), rad = r.Range(0.3, 1.5) * step;
        const V3 c = point(cu, cv), nrm = normal(cu, cv);
        const V3 tu = Norm(Cross(nrm, ay)), tv = Cross(nrm, tu);
        for (int k = 0; k < n; ++k) {
            const double ang = (k + r.Range(-0.3, 0.3)) * (2 * kPi / n);
            Vec3Line(o, "v ", Add(c, Add(Mul(tu, rad * std::cos(ang)), Mul(tv, rad * std::sin(ang)))));
            o.Str("vt ");
            o.Fixed6(0.5 + 0.5 * std::cos(ang));
            o.Ch(' ');
            o.Fixed6(0.5 + 0.5 * std::sin(ang));
            o.EndLine();
            Vec3Line(o, "vn ", nrm);
        }
        // Each corner's v, vt and vn were written together, so the three indices of a corner agree.
        o.Ch('f');
        for (int k = 0; k < n; ++k) CornerRef(o, nextVertex + k, nextVertex + k, nextVertex + k);
        o.EndLine();
        nextVertex += n;
    }
}

void WriteQuads(Out& o, const std::string& mtlName, uint64_t target, uint64_t seed) {
    Rng r{seed};
    o.Str("# generated model: objects, groups, materials, smoothing, v/vt/vn, quads and n-gons");
    o.EndLine();
    o.Str("mtllib ");
    o.Str(mtlName);
    o.EndLine();
    uint64_t nextVertex = 1;
    for (int obj = 0; o.Written() < target; ++obj) {
        o.Ch('\n');
        o.Str("o object_");
        o.UInt(obj);
        o.EndLine();
        const int groups = r.Int(2, 6);
        for (int g = 0; g < groups && o.Written() < target; ++g) {
            o.Str("g object_");
            o.UInt(obj);
            o.Str("_part_");
            o.UInt(g);
            o.EndLine();
            o.Str("usemtl ");
            o.Str(MaterialName(r.Int(0, kMaterials - 1)));
            o.EndLine();
            if (r.Int(0, 2) == 0)
                o.Str("s off");
            else {
                o.Str("s ");
                o.UInt(r.Int(1, 4));
            }
            o.EndLine();
            WritePatch(o, r, nextVertex);
        }
    }
}

// Scan-like: a noisy height field sampled on a regular grid, as a range scanner or photogrammetry tool exports it.
// Every row is seeded by its number, so a first pass can measure rows without keeping them.
constexpr int kScanCols = 1500;

void ScanRowVertices(Out& o, int row, uint64_t seed) {
    Rng r{seed * 0x100000001B3ull + uint64_t(row)};
    for (int i = 0; i < kScanCols; ++i) {
        const double x = i * 0.013 + r.Range(-0.002, 0.002), y = row * 0.013 + r.Range(-0.002, 0.002);
        const double z =
            2.5 * std::sin(x * 0.21) * std::cos(y * 0.17) + 0.8 * std::sin(x * 1.3 + y * 0.7) + r.Range(-0.004, 0.004);
        Vec3Line(o, "v ", {x - 10, y - 10, z});
    }
}

// The two triangles of each cell between row-1 and row.
void ScanRowFaces(Out& o, int row) {
    const uint64_t top = uint64_t(row - 1) * kScanCols + 1, bottom = uint64_t(row) * kScanCols + 1;
    for (int i = 0; i + 1 < kScanCols; ++i) {
        const uint64_t a = top + i, b = top + i + 1, c = bottom + i + 1, d = bottom + i;
        o.Str("f ");
        o.UInt(a);
        o.Ch(' ');
        o.UInt(b);
        o.Ch(' ');
        o.UInt(c);
        o.EndLine();
        o.Str("f ");
        o.UInt(a);
        o.Ch(' ');
        o.UInt(c);
        o.Ch(' ');
        o.UInt(d);
        o.EndLine();
    }
}

void WriteTriangles(FILE* f, uint64_t target, uint64_t seed) {
    const char* header = "# generated scan-like mesh: positions and triangles only\n";
    int rows = 0;
    {
        FILE* null = std::fopen("/dev/null", "wb");
        if (!null) {
            std::fprintf(stderr, "generate_obj: cannot open /dev/null\n");
            std::exit(1);
        }
        Out measure(null);
        measure.Str(header);
        while (measure.Written() < target || rows < 2) {
            ScanRowVertices(measure, rows, seed);
            if (rows > 0) ScanRowFaces(measure, rows);
            ++rows;
        }
        measure.Flush();
        std::fclose(null);
    }
    Out o(f);
    o.Str(header);
    for (int row = 0; row < rows; ++row) ScanRowVertices(o, row, seed);
    for (int row = 1; row < rows; ++row) ScanRowFaces(o, row);
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: generate_obj --kind quads|triangles --size-mb N --out FILE [--seed S]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::string kind, out;
    double sizeMb = 0;
    uint64_t seed = 20240601;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) Usage();
        if (a == "--kind")
            kind = argv[++i];
        else if (a == "--size-mb")
            sizeMb = std::atof(argv[++i]);
        else if (a == "--out")
            out = argv[++i];
        else if (a == "--seed")
            seed = std::strtoull(argv[++i], nullptr, 10);
        else
            Usage();
    }
    if ((kind != "quads" && kind != "triangles") || sizeMb <= 0 || out.empty()) Usage();
    const uint64_t target = uint64_t(sizeMb * 1048576.0);

    FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "generate_obj: cannot create %s\n", out.c_str());
        return 1;
    }
    if (kind == "quads") {
        const size_t slash = out.find_last_of('/');
        const size_t dot = out.find_last_of('.');
        const std::string stem =
            (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? out.substr(0, dot) : out;
        const std::string mtlPath = stem + ".mtl";
        const std::string mtlName = slash == std::string::npos ? mtlPath : mtlPath.substr(slash + 1);
        if (!WriteMtl(mtlPath, seed)) {
            std::fprintf(stderr, "generate_obj: cannot write %s\n", mtlPath.c_str());
            return 1;
        }
        Out o(f);
        WriteQuads(o, mtlName, target, seed);
    } else {
        WriteTriangles(f, target, seed);
    }
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "generate_obj: cannot close %s\n", out.c_str());
        return 1;
    }
    return 0;
}
