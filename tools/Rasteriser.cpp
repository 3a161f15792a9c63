// A small software rasteriser for previews: perspective camera on a bounding sphere, z-buffer, per-pixel
// shading from the renderables' normals (face normals where they have none), diffuse colour and texture.
// Supersampled, then box-filtered down. Both faces of a triangle are lit: OBJ windings are not to be trusted.
#include <algorithm>
#include <cmath>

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

// Colour and depth at the supersampled size, rows from the top down. A pixel is claimed with
// TestAndSet and, when that returns true, coloured with Put.
class Target {
public:
    // nBackground is 0xRRGGBB: 0xFF8000 gives 1, 0.502 and 0. The size_t cast comes first in each
    // product so that it is not computed in int.
    Target(int w, int h, uint32_t nBackground) : m_w(w), m_h(h), m_depth(size_t(w) * h, 0.0f) {
        double r = ((nBackground >> 16) & 0xFF) / 255.0, g = ((nBackground >> 8) & 0xFF) / 255.0,
               b = (nBackground & 0xFF) / 255.0;
        m_colour.resize(size_t(w) * h * 3);
        for (size_t i = 0; i < size_t(w) * h; ++i)
            m_colour[3 * i] = float(r), m_colour[3 * i + 1] = float(g), m_colour[3 * i + 2] = float(b);
    }
    int Width() const { return m_w; }
    int Height() const { return m_h; }
    // Depth is stored as 1/z: it interpolates linearly in screen space, and 0 (infinitely far) is the clear value.
    bool TestAndSet(int x, int y, float invZ) {
        float& d = m_depth[size_t(y) * m_w + x];
        // At equal depth the pixel drawn first stays.
        if (invZ <= d) return false;
        d = invZ;
        return true;
    }
    // Highlights can push a channel above 1. Clamping here, before the averaging, keeps
    // Downsample's result within a byte.
    void Put(int x, int y, const double* rgb) {
        float* c = &m_colour[(size_t(y) * m_w + x) * 3];
        for (int i = 0; i < 3; ++i) c[i] = float(std::min(1.0, std::max(0.0, rgb[i])));
    }
    // Averages each block of ss x ss pixels: three white and one black at ss 2 give 255 x 3 / 4 =
    // 191.25, stored as 191. The target's sides must be multiples of ss, as RenderScene makes
    // them, or the last columns and rows are dropped.
    Image Downsample(int ss) const {
        Image img;
        img.nWidth = m_w / ss;
        img.nHeight = m_h / ss;
        img.rgba.resize(size_t(img.nWidth) * img.nHeight * 4);
        for (int y = 0; y < img.nHeight; ++y)
            for (int x = 0; x < img.nWidth; ++x) {
                double sum[3] = {0, 0, 0};
                for (int j = 0; j < ss; ++j)
                    for (int i = 0; i < ss; ++i) {
                        const float* c = &m_colour[(size_t(y * ss + j) * m_w + (x * ss + i)) * 3];
                        sum[0] += c[0], sum[1] += c[1], sum[2] += c[2];
                    }
                uint8_t* out = &img.rgba[(size_t(y) * img.nWidth + x) * 4];
                for (int k = 0; k < 3; ++k) out[k] = uint8_t(std::lround(255.0 * sum[k] / (ss * ss)));
                out[3] = 255;
            }
        return img;
    }

private:
    int m_w, m_h;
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

class Rasteriser {
public:
    // The light direction is built from the camera's axes, above and to the left of the eye, so it
    // turns with the view and a model is lit from the viewer's side at every yaw and pitch.
    Rasteriser(Target& target, const Camera& camera, double dSupersample)
        : m_target(target), m_cam(camera), m_dScale(dSupersample) {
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

    // Perspective-correct interpolation: attributes divided by z interpolate linearly on the screen.
    void Triangle(const ScreenVertex* sv, const V3* world, const Material& m) {
        // Twice the signed area on the screen, its sign following the winding. Dividing the
        // weights by it makes them positive inside the triangle for either winding.
        double area = (sv[1].sx - sv[0].sx) * (sv[2].sy - sv[0].sy) - (sv[2].sx - sv[0].sx) * (sv[1].sy - sv[0].sy);
        // Written as a negated comparison so that a NaN area is rejected along with triangles seen
        // edge-on.
        if (!(std::fabs(area) > 1e-12)) return;
        // The bounding rectangle is cut to the target here, so the loops need no range test for
        // each pixel.
        int x0 = std::max(0, int(std::floor(std::min({sv[0].sx, sv[1].sx, sv[2].sx}))));
        int x1 = std::min(m_target.Width() - 1, int(std::ceil(std::max({sv[0].sx, sv[1].sx, sv[2].sx}))));
        int y0 = std::max(0, int(std::floor(std::min({sv[0].sy, sv[1].sy, sv[2].sy}))));
        int y1 = std::min(m_target.Height() - 1, int(std::ceil(std::max({sv[0].sy, sv[1].sy, sv[2].sy}))));
        double iz[3] = {1 / sv[0].z, 1 / sv[1].z, 1 / sv[2].z};
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double px = x + 0.5, py = y + 0.5;
                double w0 = ((sv[1].sx - px) * (sv[2].sy - py) - (sv[2].sx - px) * (sv[1].sy - py)) / area;
                double w1 = ((sv[2].sx - px) * (sv[0].sy - py) - (sv[0].sx - px) * (sv[2].sy - py)) / area;
                double w2 = 1 - w0 - w1;
                // Edges count as inside, so two triangles sharing one leave no gap; where both
                // cover a pixel, the depth test decides.
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                double invZ = w0 * iz[0] + w1 * iz[1] + w2 * iz[2];
                // Tested before shading, so that a hidden pixel costs no texture lookup.
                if (!m_target.TestAndSet(x, y, float(invZ))) continue;
                // Turns screen weights into weights on the surface. Halfway on the screen between
                // z = 1 and z = 3, invZ is 0.5 + 0.167 = 0.667 and the weights are 0.75 and 0.25:
                // the nearer vertex counts for more.
                double b[3] = {w0 * iz[0] / invZ, w1 * iz[1] / invZ, w2 * iz[2] / invZ};
                V3 n = sv[0].normal * b[0] + sv[1].normal * b[1] + sv[2].normal * b[2];
                V3 p = world[0] * b[0] + world[1] * b[1] + world[2] * b[2];
                double u = sv[0].u * b[0] + sv[1].u * b[1] + sv[2].u * b[2];
                double v = sv[0].v * b[0] + sv[1].v * b[1] + sv[2].v * b[2];
                double rgb[3];
                Shade(m, n, p, u, v, rgb);
                m_target.Put(x, y, rgb);
            }
    }

    // Fills a square 2r target pixels wide, all at one depth. As r is the supersampling factor,
    // this comes to about 2 x 2 pixels of the final image. Each pixel is range-checked, because a
    // point may lie at or beyond the border.
    void Dot2D(double sx, double sy, double z, const double* rgb) {
        int r = std::max(1, int(m_dScale));
        int cx = int(std::floor(sx)), cy = int(std::floor(sy));
        for (int y = cy - r; y < cy + r; ++y)
            for (int x = cx - r; x < cx + r; ++x) {
                if (x < 0 || y < 0 || x >= m_target.Width() || y >= m_target.Height()) continue;
                if (m_target.TestAndSet(x, y, float(1 / z))) m_target.Put(x, y, rgb);
            }
    }

    // Draws overlapping dots about one target pixel apart along the longer axis.
    void Line(const ScreenVertex& a, const ScreenVertex& b, const double* rgb) {
        double len = std::max(std::fabs(b.sx - a.sx), std::fabs(b.sy - a.sy));
        // a line leaving the screen far behind would take forever to step through
        int n = int(std::min(len, 4.0 * (m_target.Width() + m_target.Height()))) + 1;
        // n is at least 1, so a line of zero length still gets its dots and t has no division by
        // zero.
        for (int i = 0; i <= n; ++i) {
            double t = double(i) / n;
            // 1/z, not z, is linear along the line on the screen, just as within a triangle.
            double iz = (1 - t) / a.z + t / b.z;
            Dot2D(a.sx + (b.sx - a.sx) * t, a.sy + (b.sy - a.sy) * t, 1 / iz, rgb);
        }
    }

    // Normals and texture coordinates are used only when there is exactly one per vertex. Points
    // and lines are taken straight from the vertex array; only triangles go through the indices.
    void Draw(const orv::CPrimitiveRenderable& r, const Material& m) {
        const auto& pos = r.GetVertexArray();
        const auto& nrm = r.GetNormalArray();
        const auto& tex = r.GetTextureArray();
        const auto& idx = r.GetIndexArray();
        bool bNormals = nrm.size() == pos.size();
        bool bTex = tex.size() == pos.size();
        // points and lines have no surface to light: a darker diffuse keeps them visible on a light background
        double flat[3] = {0.6 * m.diffuse[0], 0.6 * m.diffuse[1], 0.6 * m.diffuse[2]};
        if (r.GetPrimitiveType() == orv::PT_POINTS) {
            for (const auto& p : pos)
                if (Finite(p)) {
                    ScreenVertex s = Project(p);
                    Dot2D(s.sx, s.sy, s.z, flat);
                }
            return;
        }
        if (r.GetPrimitiveType() == orv::PT_LINES) {
            // Every two vertices make one segment; an odd one at the end is ignored.
            for (size_t i = 0; i + 1 < pos.size(); i += 2)
                if (Finite(pos[i]) && Finite(pos[i + 1])) Line(Project(pos[i]), Project(pos[i + 1]), flat);
            return;
        }
        if (r.GetPrimitiveType() != orv::PT_TRIANGLES) return;
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            unsigned c[3] = {idx[t], idx[t + 1], idx[t + 2]};
            // A triangle with an index past the vertex array is skipped and the rest are still
            // drawn. One or two indices left over at the end are ignored by the loop condition.
            if (c[0] >= pos.size() || c[1] >= pos.size() || c[2] >= pos.size()) continue;
            if (!Finite(pos[c[0]]) || !Finite(pos[c[1]]) || !Finite(pos[c[2]])) continue;
            V3 world[3] = {FromVec(pos[c[0]]), FromVec(pos[c[1]]), FromVec(pos[c[2]])};
            // Left at its raw length, which is fine because Shade normalises the blended normal.
            V3 face = Cross(world[1] - world[0], world[2] - world[0]);
            ScreenVertex sv[3];
            for (int k = 0; k < 3; ++k) {
                sv[k] = Project(pos[c[k]]);
                V3 n = bNormals ? FromVec(nrm[c[k]]) : face;
                // a zero normal (degenerate face in the model) falls back to the drawn triangle's own
                sv[k].normal = Dot(n, n) > 0 && std::isfinite(Dot(n, n)) ? n : face;
                if (bTex) sv[k].u = tex[c[k]].x, sv[k].v = tex[c[k]].y;
            }
            Triangle(sv, world, m);
        }
    }

private:
    Target& m_target;
    Camera m_cam;
    double m_dScale;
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

// Only the first texture of a state is drawn. Get may return null, and the material then falls
// back to its plain diffuse colour.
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
    return m;
}

} // namespace

// A failed load is stored as null too, so a missing texture is tried and reported once however
// many renderables name it. The returned pointer survives later calls, since growing m_images
// moves the unique_ptrs and not the images.
const Image* TextureCache::Get(const std::string& strPath) {
    for (const auto& e : m_images)
        if (e.first == strPath) return e.second.get();
    auto img = std::make_unique<Image>();
    std::string strError;
    bool bLoaded = LoadImageFile(strPath, *img, strError);
#if !defined(_WIN32)
    // models written on Windows name their textures with backslashes, which are no separators here
    std::string strSlashed = strPath;
    std::replace(strSlashed.begin(), strSlashed.end(), '\\', '/');
    // The second attempt's error is dropped: the failure list gives the name as the model wrote
    // it, with that name's own error.
    std::string strIgnored;
    if (!bLoaded && strSlashed != strPath) bLoaded = LoadImageFile(strSlashed, *img, strIgnored);
#endif
    if (!bLoaded) {
        m_failures.push_back(strPath + ": " + strError);
        img.reset();
    }
    m_images.emplace_back(strPath, std::move(img));
    return m_images.back().second.get();
}

// Gathers the renderables, frames their common bounding box and draws them into a target ss times
// the requested size, which is then averaged down. The depth test makes the drawing order matter
// only at equal depths.
Image RenderScene(orv::CSceneNode* pRoot, const View& view, TextureCache& textures) {
    int ss = std::max(1, view.nSupersample);
    Target target(view.nWidth * ss, view.nHeight * ss, view.nBackground);

    std::vector<orv::CPrimitiveRenderable*> renderables;
    Collect(pRoot, renderables);
    Box box;
    for (const auto* r : renderables)
        for (const auto& p : r->GetVertexArray()) box.Add(p);
    // Without a vertex there is nothing to frame, and the picture is plain background.
    if (box.bEmpty) return target.Downsample(ss);

    const double kPi = 3.14159265358979323846;
    V3 centre = Make((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2);
    // Half the box's diagonal. It is 0 for a single point, and the fallback to 1 below keeps the
    // eye away from the model.
    double radius =
        std::sqrt(Dot(Make(box.max.x, box.max.y, box.max.z) - centre, Make(box.max.x, box.max.y, box.max.z) - centre));
    if (!(radius > 0) || !std::isfinite(radius)) radius = 1;

    double yaw = view.fYaw * kPi / 180, pitch = view.fPitch * kPi / 180;
    Camera cam;
    // Yaw 0 and pitch 0 put the eye on the +z side with x to the right and y up. Yaw 90 moves it
    // to +x, and a positive pitch raises it.
    cam.back = Make(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch));
    // right stays horizontal whatever the pitch and is perpendicular to back, so the cross product
    // below already has unit length and looking straight down needs no special case.
    cam.right = Make(std::cos(yaw), 0, -std::sin(yaw));
    cam.up = Cross(cam.back, cam.right);
    // the whole bounding sphere inside a 30 degree field of view sets the distance, and with it the perspective
    const double halfFov = 15 * kPi / 180;
    double dist = radius / std::sin(halfFov);
    cam.eye = centre + cam.back * dist;
    // then the projected box is fitted to the image: a shift and a scale, which leave the perspective alone
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    // The three bits of k choose min or max on each axis, which visits all eight corners. The
    // spans are measured after the perspective division, per unit of focal length.
    for (int k = 0; k < 8; ++k) {
        V3 corner = Make(k & 1 ? box.max.x : box.min.x, k & 2 ? box.max.y : box.min.y, k & 4 ? box.max.z : box.min.z);
        V3 d = corner - cam.eye;
        double z = -Dot(d, cam.back);
        double q[2] = {Dot(d, cam.right) / z, Dot(d, cam.up) / z};
        for (int i = 0; i < 2; ++i) lo[i] = std::min(lo[i], q[i]), hi[i] = std::max(hi[i], q[i]);
    }
    const double kFill = 0.9;
    // The floor keeps a single point, or a box seen as a line, from dividing by zero.
    double spanX = std::max(hi[0] - lo[0], 1e-9), spanY = std::max(hi[1] - lo[1], 1e-9);
    // The tighter side decides. For an 800 x 600 target and spans of 0.5, the ratios are 1600 and
    // 1200, so dFocal is 1080 and the box is 540 pixels high, 90 percent of the target.
    cam.dFocal = kFill * std::min(target.Width() / spanX, target.Height() / spanY);
    // Moves the middle of the projected box to the middle of the target. The sign for cy differs
    // because Project subtracts the upward part.
    cam.cx = target.Width() / 2.0 - (lo[0] + hi[0]) / 2 * cam.dFocal;
    cam.cy = target.Height() / 2.0 + (lo[1] + hi[1]) / 2 * cam.dFocal;

    Rasteriser rast(target, cam, ss);
    for (const auto* r : renderables) rast.Draw(*r, MakeMaterial(*r, textures));
    return target.Downsample(ss);
}

} // namespace objimport
