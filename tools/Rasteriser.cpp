// A small software rasteriser for previews: perspective camera on a bounding sphere, z-buffer, per-pixel
// shading from the renderables' normals (face normals where they have none), diffuse colour and texture.
// Supersampled, then box-filtered down. Both faces of a triangle are lit: OBJ windings are not to be trusted.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "objimport.h"
#include "orv/SceneNode.h"

namespace objimport {

namespace {

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 Make(double x, double y, double z) { return V3{x, y, z}; }
V3 operator+(V3 a, V3 b) { return Make(a.x + b.x, a.y + b.y, a.z + b.z); }
V3 operator-(V3 a, V3 b) { return Make(a.x - b.x, a.y - b.y, a.z - b.z); }
V3 operator*(V3 a, double s) { return Make(a.x * s, a.y * s, a.z * s); }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return Make(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }
// A zero vector comes back unchanged instead of being divided by zero, so callers may pass
// degenerate normals.
V3 Normalise(V3 a) {
    double l = std::sqrt(Dot(a, a));
    return l > 0 ? a * (1.0 / l) : a;
}
V3 FromVec(const orv::CVec3<float>& v) { return Make(v.x, v.y, v.z); }
bool Finite(const orv::CVec3<float>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// right, up and back are unit vectors at right angles to each other. cx and cy are the target
// pixel where the line straight ahead from the eye lands; it need not be the middle of the image.
struct Camera {
    V3 eye, right, up, back; // back points from the model towards the eye
    double dFocal = 1;       // pixels per unit of x/z
    double cx = 0, cy = 0;
};

// A vertex after projection: screen position, view depth, and what is interpolated across a triangle.
struct ScreenVertex {
    // z is the distance along the viewing direction, positive in front of the eye. It is divided
    // by in several places and must not be 0.
    double sx = 0, sy = 0, z = 1;
    V3 normal;
    double u = 0, v = 0;
};

// The defaults, a light grey without highlight, are what a renderable without a state is drawn
// with.
struct Material {
    double diffuse[3] = {0.8, 0.8, 0.8};
    double specular[3] = {0, 0, 0};
    double dShininess = 0;
    // Not owned: it points into the TextureCache, which must outlive the drawing. Null means no
    // texture, or one that could not be loaded.
    const Image* pTexture = nullptr;
    bool bClamp = false;
};

// The samples of rows [y0, y1) of the frame: a frame is drawn one band at a time, so that the sample buffers
// stay within a bound whatever the image size.
class Target {
public:
    Target(int w, int h, int y0, int y1, uint32_t nBackground)
        : m_w(w), m_h(h), m_y0(y0), m_y1(y1), m_depth(size_t(w) * size_t(y1 - y0), 0.0f) {
        float r = float(((nBackground >> 16) & 0xFF) / 255.0), g = float(((nBackground >> 8) & 0xFF) / 255.0),
              b = float((nBackground & 0xFF) / 255.0);
        m_colour.resize(m_depth.size() * 3);
        for (size_t i = 0; i < m_depth.size(); ++i)
            m_colour[3 * i] = r, m_colour[3 * i + 1] = g, m_colour[3 * i + 2] = b;
    }
    int Width() const { return m_w; }
    int Height() const { return m_h; }
    int Top() const { return m_y0; }
    int Bottom() const { return m_y1; } // one past the band's last row
    // Depth is stored as 1/z: it interpolates linearly in screen space, and 0 (infinitely far) is the clear value.
    bool TestAndSet(int x, int y, float invZ) {
        float& d = m_depth[size_t(y - m_y0) * m_w + x];
        if (invZ <= d) return false;
        d = invZ;
        return true;
    }
    void Put(int x, int y, const double* rgb) {
        float* c = &m_colour[(size_t(y - m_y0) * m_w + x) * 3];
        for (int i = 0; i < 3; ++i) c[i] = float(std::min(1.0, std::max(0.0, rgb[i])));
    }
    // The band's pixel rows, box-filtered from ss x ss samples each; the band holds whole pixel rows.
    void Downsample(int ss, Image& img) const {
        for (int y = m_y0 / ss; y < m_y1 / ss; ++y)
            for (int x = 0; x < img.nWidth; ++x) {
                double sum[3] = {0, 0, 0};
                for (int j = 0; j < ss; ++j)
                    for (int i = 0; i < ss; ++i) {
                        const float* c = &m_colour[(size_t(y * ss + j - m_y0) * m_w + (x * ss + i)) * 3];
                        sum[0] += c[0], sum[1] += c[1], sum[2] += c[2];
                    }
                uint8_t* out = &img.rgba[(size_t(y) * img.nWidth + x) * 4];
                for (int k = 0; k < 3; ++k) out[k] = uint8_t(std::lround(255.0 * sum[k] / (ss * ss)));
                out[3] = 255;
            }
    }

private:
    int m_w, m_h, m_y0, m_y1;
    std::vector<float> m_depth;
    std::vector<float> m_colour;
};

// Blends the four texels around the point. With an empty image or coordinates that are not finite,
// rgb is left as it was, so the caller must fill it first; Shade presets white, which leaves the
// diffuse colour unchanged.
void SampleTexture(const Image& t, bool bClamp, double u, double v, double* rgb) {
    if (t.nWidth <= 0 || t.nHeight <= 0) return;
    // texture v runs upwards, image rows downwards
    double fx = u * t.nWidth - 0.5, fy = (1.0 - v) * t.nHeight - 0.5;
    if (!std::isfinite(fx) || !std::isfinite(fy)) return;
    // bring far coordinates near the image first, so that the integer conversion below cannot overflow
    auto reduce = [bClamp](double f, int n) {
        // One texel beyond the edge is far enough: at -1 both neighbours clamp to texel 0, at n
        // both clamp to n - 1.
        if (bClamp) return std::min(std::max(f, -1.0), double(n));
        f = std::fmod(f, double(n));
        // fmod keeps the sign of f, so negative results are moved up by n. A tiny negative one can
        // round to n itself, which is why wrap has to accept indices up to n + 1.
        return f < 0 ? f + n : f;
    };
    fx = reduce(fx, t.nWidth);
    fy = reduce(fy, t.nHeight);
    // Texel centres lie at half positions, hence the 0.5 taken off above. With width 4, u = 0.5
    // gives fx = 1.5, texels 1 and 2 in equal parts; u = 1 gives 3.5, which when repeating blends
    // texel 3 with texel 0 and hides the seam.
    double x0f = std::floor(fx), y0f = std::floor(fy);
    double ax = fx - x0f, ay = fy - y0f;
    auto wrap = [bClamp](int i, int n) {
        if (bClamp) return std::min(std::max(i, 0), n - 1);
        return i % n; // i is in [0, n + 1] here
    };
    int x0 = int(x0f), y0 = int(y0f);
    int xs[2] = {wrap(x0, t.nWidth), wrap(x0 + 1, t.nWidth)};
    int ys[2] = {wrap(y0, t.nHeight), wrap(y0 + 1, t.nHeight)};
    // The weights add up to 1 and are ordered as the loop reads them, j for the row and i for the
    // column.
    double w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
    for (int k = 0; k < 3; ++k) {
        double s = 0;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) s += w[j * 2 + i] * t.rgba[(size_t(ys[j]) * t.nWidth + xs[i]) * 4 + k];
        rgb[k] = s / 255.0;
    }
}

// The rows a primitive can touch, as a range of bands; first > last for none.
struct BandRange {
    uint16_t first = 1, last = 0;
};

class Rasteriser {
public:
    Rasteriser(int nWidth, int nHeight, const Camera& camera, double dSupersample, int nBandRows)
        : m_w(nWidth), m_h(nHeight), m_cam(camera), m_dScale(dSupersample), m_nBandRows(nBandRows) {
        m_light = Normalise(m_cam.back + m_cam.up * 0.8 - m_cam.right * 0.5);
    }

    // back points towards the eye, hence the minus that makes z positive in front. sy subtracts
    // because rows run downwards. There is no near clipping: with the eye about 3.86 radii from
    // the centre, the points of the bounding sphere stay at least about 2.86 radii in front of it.
    ScreenVertex Project(const orv::CVec3<float>& p) const {
        V3 d = FromVec(p) - m_cam.eye;
        ScreenVertex s;
        s.z = -Dot(d, m_cam.back);
        s.sx = m_cam.cx + Dot(d, m_cam.right) / s.z * m_cam.dFocal;
        s.sy = m_cam.cy - Dot(d, m_cam.up) / s.z * m_cam.dFocal;
        return s;
    }

    void Shade(const Material& m, V3 n, V3 worldPos, double u, double v, double* rgb) const {
        V3 toEye = Normalise(m_cam.eye - worldPos);
        n = Normalise(n);
        // Turns the normal towards the eye, which is what lights both faces of a triangle.
        if (Dot(n, toEye) < 0) n = n * -1.0;
        double lambert = std::max(0.0, Dot(n, m_light));
        double base[3] = {m.diffuse[0], m.diffuse[1], m.diffuse[2]};
        if (m.pTexture) {
            double tex[3] = {1, 1, 1};
            SampleTexture(*m.pTexture, m.bClamp, u, v, tex);
            for (int k = 0; k < 3; ++k) base[k] *= tex[k];
        }
        double spec = 0;
        // Without this test a shininess of 0 would raise everything to the power 0, that is 1, and
        // add the full specular colour everywhere.
        if (m.dShininess > 0) {
            // The highlight is strongest where the normal lies halfway between the light and the
            // eye.
            V3 h = Normalise(m_light + toEye);
            spec = std::pow(std::max(0.0, Dot(n, h)), std::min(m.dShininess, 256.0));
        }
        // 0.28 is the share that reaches surfaces turned away from the light; a surface facing it
        // gets 0.28 + 0.72 = 1 times the base colour.
        for (int k = 0; k < 3; ++k) rgb[k] = base[k] * (0.28 + 0.72 * lambert) + m.specular[k] * spec;
    }

    // Every primitive of the renderable in drawing order, with the rows it may touch and the samples its loops
    // visit; fn(nPrimitive, rowFirst, rowLast, nSamples) for each that touches the frame at all.
    template <typename Fn>
    void ForEachExtent(const orv::CPrimitiveRenderable& r, Fn fn) const {
        const auto& pos = r.GetVertexArray();
        const auto& idx = r.GetIndexArray();
        const int nDot = DotRadius();
        if (r.GetPrimitiveType() == orv::PT_POINTS) {
            for (size_t i = 0; i < pos.size(); ++i)
                if (Finite(pos[i])) {
                    ScreenVertex s = Project(pos[i]);
                    DotExtent(i, s.sy, s.sy, 1, nDot, fn);
                }
        } else if (r.GetPrimitiveType() == orv::PT_LINES) {
            for (size_t i = 0; i + 1 < pos.size(); i += 2)
                if (Finite(pos[i]) && Finite(pos[i + 1])) {
                    ScreenVertex a = Project(pos[i]), b = Project(pos[i + 1]);
                    DotExtent(i / 2, std::min(a.sy, b.sy), std::max(a.sy, b.sy), LineSteps(a, b) + 1, nDot, fn);
                }
        } else if (r.GetPrimitiveType() == orv::PT_TRIANGLES) {
            for (size_t t = 0; t + 2 < idx.size(); t += 3) {
                ScreenVertex sv[3];
                if (!ProjectTriangle(pos, &idx[t], sv)) continue;
                int x0, x1, y0, y1;
                if (!TriangleBox(sv, x0, x1, y0, y1)) continue;
                if (x0 <= x1 && y0 <= y1) fn(t / 3, y0, y1, uint64_t(x1 - x0 + 1) * uint64_t(y1 - y0 + 1));
            }
        }
    }

    // Draws the primitives of the renderable whose range holds the target's band.
    void Draw(Target& target, const orv::CPrimitiveRenderable& r, const Material& m, const BandRange* ranges,
              int nBand) {
        const auto& pos = r.GetVertexArray();
        const auto& nrm = r.GetNormalArray();
        const auto& tex = r.GetTextureArray();
        const auto& idx = r.GetIndexArray();
        auto inBand = [&](size_t n) { return ranges[n].first <= nBand && nBand <= ranges[n].last; };
        bool bNormals = nrm.size() == pos.size();
        bool bTex = tex.size() == pos.size();
        // points and lines have no surface to light: a darker diffuse keeps them visible on a light background
        double flat[3] = {0.6 * m.diffuse[0], 0.6 * m.diffuse[1], 0.6 * m.diffuse[2]};
        if (r.GetPrimitiveType() == orv::PT_POINTS) {
            for (size_t i = 0; i < pos.size(); ++i)
                if (Finite(pos[i]) && inBand(i)) {
                    ScreenVertex s = Project(pos[i]);
                    Dot2D(target, s.sx, s.sy, s.z, flat);
                }
            return;
        }
        if (r.GetPrimitiveType() == orv::PT_LINES) {
            for (size_t i = 0; i + 1 < pos.size(); i += 2)
                if (Finite(pos[i]) && Finite(pos[i + 1]) && inBand(i / 2))
                    Line(target, Project(pos[i]), Project(pos[i + 1]), flat);
            return;
        }
        if (r.GetPrimitiveType() != orv::PT_TRIANGLES) return;
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            if (!inBand(t / 3)) continue;
            ScreenVertex sv[3];
            if (!ProjectTriangle(pos, &idx[t], sv)) continue;
            int x0, x1, y0, y1;
            if (!TriangleBox(sv, x0, x1, y0, y1)) continue;
            const unsigned* c = &idx[t];
            V3 world[3] = {FromVec(pos[c[0]]), FromVec(pos[c[1]]), FromVec(pos[c[2]])};
            V3 face = Cross(world[1] - world[0], world[2] - world[0]);
            for (int k = 0; k < 3; ++k) {
                V3 nk = bNormals ? FromVec(nrm[c[k]]) : face;
                // a zero normal (degenerate face in the model) falls back to the drawn triangle's own
                sv[k].normal = Dot(nk, nk) > 0 && std::isfinite(Dot(nk, nk)) ? nk : face;
                if (bTex) sv[k].u = tex[c[k]].x, sv[k].v = tex[c[k]].y;
            }
            Triangle(target, sv, world, m, x0, x1, std::max(y0, target.Top()), std::min(y1, target.Bottom() - 1));
        }
    }

    int BandOfRow(int y) const { return y / m_nBandRows; }

private:
    int DotRadius() const { return std::max(1, int(m_dScale)); }

    // A line leaving the screen far behind would take forever to step through.
    int LineSteps(const ScreenVertex& a, const ScreenVertex& b) const {
        double len = std::max(std::fabs(b.sx - a.sx), std::fabs(b.sy - a.sy));
        return int(std::min(len, 4.0 * (m_w + m_h))) + 1;
    }

    // Dots centred between rows syLo and syHi cover [floor(sy) - r, floor(sy) + r).
    template <typename Fn>
    void DotExtent(size_t nPrimitive, double syLo, double syHi, int nDots, int r, Fn& fn) const {
        double lo = std::floor(syLo) - r, hi = std::floor(syHi) + r - 1;
        if (!(lo == lo) || !(hi == hi)) lo = 0, hi = m_h - 1; // a NaN row: drawn in every band, as it would be
        if (hi < 0 || lo > m_h - 1) return;
        int y0 = int(std::max(lo, 0.0)), y1 = int(std::min(hi, double(m_h - 1)));
        fn(nPrimitive, y0, y1, uint64_t(nDots) * uint64_t(2 * r) * uint64_t(2 * r));
    }

    bool ProjectTriangle(const std::vector<orv::CVec3<float>>& pos, const unsigned* c, ScreenVertex* sv) const {
        if (c[0] >= pos.size() || c[1] >= pos.size() || c[2] >= pos.size()) return false;
        if (!Finite(pos[c[0]]) || !Finite(pos[c[1]]) || !Finite(pos[c[2]])) return false;
        for (int k = 0; k < 3; ++k) sv[k] = Project(pos[c[k]]);
        return true;
    }

    // The samples a triangle's loop visits, clipped to the frame; false for a triangle with no area.
    bool TriangleBox(const ScreenVertex* sv, int& x0, int& x1, int& y0, int& y1) const {
        double area = (sv[1].sx - sv[0].sx) * (sv[2].sy - sv[0].sy) - (sv[2].sx - sv[0].sx) * (sv[1].sy - sv[0].sy);
        if (!(std::fabs(area) > 1e-12)) return false;
        x0 = std::max(0, int(std::floor(std::min({sv[0].sx, sv[1].sx, sv[2].sx}))));
        x1 = std::min(m_w - 1, int(std::ceil(std::max({sv[0].sx, sv[1].sx, sv[2].sx}))));
        y0 = std::max(0, int(std::floor(std::min({sv[0].sy, sv[1].sy, sv[2].sy}))));
        y1 = std::min(m_h - 1, int(std::ceil(std::max({sv[0].sy, sv[1].sy, sv[2].sy}))));
        return true;
    }

    // Perspective-correct interpolation: attributes divided by z interpolate linearly on the screen.
    void Triangle(Target& target, const ScreenVertex* sv, const V3* world, const Material& m, int x0, int x1, int y0,
                  int y1) {
        double area = (sv[1].sx - sv[0].sx) * (sv[2].sy - sv[0].sy) - (sv[2].sx - sv[0].sx) * (sv[1].sy - sv[0].sy);
        double iz[3] = {1 / sv[0].z, 1 / sv[1].z, 1 / sv[2].z};
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double px = x + 0.5, py = y + 0.5;
                double w0 = ((sv[1].sx - px) * (sv[2].sy - py) - (sv[2].sx - px) * (sv[1].sy - py)) / area;
                double w1 = ((sv[2].sx - px) * (sv[0].sy - py) - (sv[0].sx - px) * (sv[2].sy - py)) / area;
                double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                double invZ = w0 * iz[0] + w1 * iz[1] + w2 * iz[2];
                if (!target.TestAndSet(x, y, float(invZ))) continue;
                double b[3] = {w0 * iz[0] / invZ, w1 * iz[1] / invZ, w2 * iz[2] / invZ};
                V3 n = sv[0].normal * b[0] + sv[1].normal * b[1] + sv[2].normal * b[2];
                V3 p = world[0] * b[0] + world[1] * b[1] + world[2] * b[2];
                double u = sv[0].u * b[0] + sv[1].u * b[1] + sv[2].u * b[2];
                double v = sv[0].v * b[0] + sv[1].v * b[1] + sv[2].v * b[2];
                double rgb[3];
                Shade(m, n, p, u, v, rgb);
                target.Put(x, y, rgb);
            }
    }

    void Dot2D(Target& target, double sx, double sy, double z, const double* rgb) {
        int r = DotRadius();
        int cx = int(std::floor(sx)), cy = int(std::floor(sy));
        for (int y = std::max(cy - r, target.Top()); y < std::min(cy + r, target.Bottom()); ++y)
            for (int x = cx - r; x < cx + r; ++x) {
                if (x < 0 || x >= m_w) continue;
                if (target.TestAndSet(x, y, float(1 / z))) target.Put(x, y, rgb);
            }
    }

    // Only the dots near the band are visited: the rest would be clipped away.
    void Line(Target& target, const ScreenVertex& a, const ScreenVertex& b, const double* rgb) {
        int n = LineSteps(a, b);
        int i0 = 0, i1 = n;
        const double dy = b.sy - a.sy, r = DotRadius();
        if (std::fabs(dy) > 1e-9 && std::isfinite(dy) && std::isfinite(a.sy)) {
            double t0 = (target.Top() - r - 1 - a.sy) / dy, t1 = (target.Bottom() + r + 1 - a.sy) / dy;
            if (t0 > t1) std::swap(t0, t1);
            i0 = int(std::min(double(n), std::max(0.0, std::floor(t0 * n) - 1)));
            i1 = int(std::max(-1.0, std::min(double(n), std::ceil(t1 * n) + 1)));
        }
        for (int i = i0; i <= i1; ++i) {
            double t = double(i) / n;
            double iz = (1 - t) / a.z + t / b.z;
            Dot2D(target, a.sx + (b.sx - a.sx) * t, a.sy + (b.sy - a.sy) * t, 1 / iz, rgb);
        }
    }

    int m_w, m_h;
    Camera m_cam;
    double m_dScale;
    int m_nBandRows;
    V3 m_light;
};

// Walks the tree depth first and keeps the renderables that hold primitives, skipping other kinds.
// The pointers still belong to the scene, which must stay alive while they are used.
void Collect(orv::CSceneNode* pNode, std::vector<orv::CPrimitiveRenderable*>& out) {
    if (!pNode) return;
    if (orv::CVisualNode* v = pNode->AsVisual())
        for (size_t i = 0; i < v->GetNumRenderables(); ++i)
            if (auto* p = dynamic_cast<orv::CPrimitiveRenderable*>(v->GetRenderable(i))) out.push_back(p);
    if (orv::CGroupNodeBase* g = pNode->AsGroup())
        for (size_t i = 0; i < g->GetNumChildren(); ++i) Collect(g->GetChild(i), out);
}

Material MakeMaterial(const orv::CRenderable& r, TextureCache& textures) {
    Material m;
    StateInfo s = DescribeStateSet(r.GetStateSet());
    if (!s.bPresent) return m;
    for (int k = 0; k < 3; ++k) m.diffuse[k] = s.diffuse[k], m.specular[k] = s.specular[k];
    m.dShininess = s.fShininess;
    if (!s.textures.empty()) {
        m.pTexture = textures.Get(s.textures[0].strFile);
        m.bClamp = s.textures[0].bClamp;
    }
    // the others are only looked for, so that a missing one is named as pack names it
    for (size_t i = 1; i < s.textures.size(); ++i) textures.Check(s.textures[i].strFile);
    return m;
}

} // namespace

const Image* TextureCache::Get(const std::string& strPath) {
    for (const auto& e : m_images)
        if (e.first == strPath) return e.second.get();
    auto img = std::make_unique<Image>();
    const std::string strFile = FindTextureFile(strPath);
    std::string strError;
    if (strFile.empty()) {
        m_failures.push_back(strPath + " does not exist");
        img.reset();
    } else if (!LoadImageFile(strFile, *img, strError)) {
        m_failures.push_back(strPath + ": " + strError);
        img.reset();
    }
    m_images.emplace_back(strPath, std::move(img));
    return m_images.back().second.get();
}

bool TextureCache::Check(const std::string& strPath) {
    for (const auto& e : m_images)
        if (e.first == strPath) return e.second != nullptr;
    for (const std::string& c : m_checked)
        if (c == strPath) return true;
    if (FindTextureFile(strPath).empty()) {
        m_failures.push_back(strPath + " does not exist");
        m_images.emplace_back(strPath, nullptr);
        return false;
    }
    m_checked.push_back(strPath);
    return true;
}

DrawingBudgetExceeded::DrawingBudgetExceeded(uint64_t nNeeded, uint64_t nBudget)
    : std::runtime_error("the drawing needs " + std::to_string(nNeeded) + " triangle-samples, more than the " +
                         std::to_string(nBudget) + " a render may take; a smaller --size or --supersample draws it") {}

Image RenderScene(orv::CSceneNode* pRoot, const View& view, TextureCache& textures) {
    const int ss = std::max(1, view.nSupersample);
    const int nFrameW = view.nWidth * ss, nFrameH = view.nHeight * ss;
    // whole pixel rows per band, at least one
    const int64_t nRowSamples = int64_t(nFrameW) * ss;
    const int nBandRows = ss * int(std::max<int64_t>(1, std::min<int64_t>(view.nBandSamples / nRowSamples, nFrameH)));

    std::vector<orv::CPrimitiveRenderable*> renderables;
    Collect(pRoot, renderables);
    Box box;
    for (const auto* r : renderables)
        for (const auto& p : r->GetVertexArray()) box.Add(p);
    if (box.bEmpty) renderables.clear();

    const double kPi = 3.14159265358979323846;
    V3 centre = Make((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2);
    double radius =
        std::sqrt(Dot(Make(box.max.x, box.max.y, box.max.z) - centre, Make(box.max.x, box.max.y, box.max.z) - centre));
    if (!(radius > 0) || !std::isfinite(radius)) radius = 1;

    double yaw = view.fYaw * kPi / 180, pitch = view.fPitch * kPi / 180;
    Camera cam;
    cam.back = Make(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch));
    cam.right = Make(std::cos(yaw), 0, -std::sin(yaw));
    cam.up = Cross(cam.back, cam.right);
    // the whole bounding sphere inside a 30 degree field of view sets the distance, and with it the perspective
    const double halfFov = 15 * kPi / 180;
    double dist = radius / std::sin(halfFov);
    cam.eye = centre + cam.back * dist;
    // then the projected box is fitted to the image: a shift and a scale, which leave the perspective alone
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (int k = 0; k < 8; ++k) {
        V3 corner = Make(k & 1 ? box.max.x : box.min.x, k & 2 ? box.max.y : box.min.y, k & 4 ? box.max.z : box.min.z);
        V3 d = corner - cam.eye;
        double z = -Dot(d, cam.back);
        double q[2] = {Dot(d, cam.right) / z, Dot(d, cam.up) / z};
        for (int i = 0; i < 2; ++i) lo[i] = std::min(lo[i], q[i]), hi[i] = std::max(hi[i], q[i]);
    }
    const double kFill = 0.9;
    double spanX = std::max(hi[0] - lo[0], 1e-9), spanY = std::max(hi[1] - lo[1], 1e-9);
    cam.dFocal = kFill * std::min(nFrameW / spanX, nFrameH / spanY);
    cam.cx = nFrameW / 2.0 - (lo[0] + hi[0]) / 2 * cam.dFocal;
    cam.cy = nFrameH / 2.0 + (lo[1] + hi[1]) / 2 * cam.dFocal;
    Rasteriser rast(nFrameW, nFrameH, cam, ss, nBandRows);

    // What the drawing will cost is known before any of it is drawn: past the budget nothing is.
    std::vector<std::vector<BandRange>> ranges(renderables.size());
    uint64_t nCost = 0;
    for (size_t i = 0; i < renderables.size(); ++i) {
        const orv::CPrimitiveRenderable& r = *renderables[i];
        const size_t nVertices = r.GetVertexArray().size();
        ranges[i].resize(r.GetPrimitiveType() == orv::PT_POINTS  ? nVertices
                         : r.GetPrimitiveType() == orv::PT_LINES ? nVertices / 2
                                                                 : r.GetIndexArray().size() / 3);
        rast.ForEachExtent(r, [&](size_t n, int y0, int y1, uint64_t nSamples) {
            ranges[i][n].first = uint16_t(rast.BandOfRow(y0));
            ranges[i][n].last = uint16_t(rast.BandOfRow(y1));
            nCost = nSamples > UINT64_MAX - nCost ? UINT64_MAX : nCost + nSamples;
        });
    }
    if (nCost > view.nMaxTriangleSamples) throw DrawingBudgetExceeded(nCost, view.nMaxTriangleSamples);

    std::vector<Material> materials;
    for (const auto* r : renderables) materials.push_back(MakeMaterial(*r, textures));
    Image img;
    img.nWidth = view.nWidth;
    img.nHeight = view.nHeight;
    img.rgba.resize(size_t(img.nWidth) * img.nHeight * 4);
    for (int y0 = 0, nBand = 0; y0 < nFrameH; y0 += nBandRows, ++nBand) {
        Target target(nFrameW, nFrameH, y0, std::min(nFrameH, y0 + nBandRows), view.nBackground);
        for (size_t i = 0; i < renderables.size(); ++i)
            rast.Draw(target, *renderables[i], materials[i], ranges[i].data(), nBand);
        target.Downsample(ss, img);
    }
    return img;
}

} // namespace objimport
