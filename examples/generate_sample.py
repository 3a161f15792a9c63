#!/usr/bin/env python3
"""Writes the sample model: sample.obj, sample.mtl and the crate texture crate.png (standard library only)."""
import math
import struct
import zlib

out = []
v_count = vt_count = vn_count = 0


def v(x, y, z):
    global v_count
    out.append(f"v {x:.4f} {y:.4f} {z:.4f}")
    v_count += 1
    return v_count


def vt(s, t):
    global vt_count
    out.append(f"vt {s:.4f} {t:.4f}")
    vt_count += 1
    return vt_count


def vn(x, y, z):
    global vn_count
    out.append(f"vn {x:.4f} {y:.4f} {z:.4f}")
    vn_count += 1
    return vn_count


out += ["# objimport sample: a floor, a textured crate with a lid, a smooth ball and a concave star",
        "mtllib sample.mtl", ""]

# Floor: a 3 x 3 grid of quadrilaterals with a normal from the file, smoothing off.
out += ["o floor", "g floor", "usemtl ground", "s off"]
n = vn(0, 1, 0)
grid = {}
for j in range(4):
    for i in range(4):
        grid[i, j] = v(-3 + 2 * i, 0, -3 + 2 * j)
for j in range(3):
    for i in range(3):
        a, b, c, d = grid[i, j + 1], grid[i + 1, j + 1], grid[i + 1, j], grid[i, j]
        out.append(f"f {a}//{n} {b}//{n} {c}//{n} {d}//{n}")
out.append("")

# Crate: four textured sides and a bottom in one group, the lid in another with a plain material.
out += ["o crate", "g crate_sides", "usemtl crate", "s off"]
cx, cz, h = -1.4, 0.2, 1.2
corners = {}
for (dx, dy, dz) in [(x, y, z) for x in (0, 1) for y in (0, 1) for z in (0, 1)]:
    corners[dx, dy, dz] = v(cx + (dx - 0.5) * h, dy * h, cz + (dz - 0.5) * h)
uv = [vt(0, 0), vt(1, 0), vt(1, 1), vt(0, 1)]
sides = [
    [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)],  # front, +z
    [(1, 0, 1), (1, 0, 0), (1, 1, 0), (1, 1, 1)],  # right, +x
    [(1, 0, 0), (0, 0, 0), (0, 1, 0), (1, 1, 0)],  # back, -z
    [(0, 0, 0), (0, 0, 1), (0, 1, 1), (0, 1, 0)],  # left, -x
    [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)],  # bottom, -y
]
for side in sides:
    out.append("f " + " ".join(f"{corners[c]}/{uv[k]}" for k, c in enumerate(side)))
out += ["g crate_lid", "usemtl lid"]
lid = [(0, 1, 1), (1, 1, 1), (1, 1, 0), (0, 1, 0)]
out.append("f " + " ".join(str(corners[c]) for c in lid))
out.append("")

# Ball: a latitude-longitude sphere, quadrilaterals with triangle fans at the poles, smoothing on, no normals
# in the file.
out += ["o ball", "g ball", "usemtl red", "s 1"]
bx, by, bz, r = 1.4, 0.85, 0.6, 0.85
seg, rings = 16, 10
top = v(bx, by + r, bz)
ring_ids = []
for k in range(1, rings):
    phi = math.pi * k / rings
    ring_ids.append([v(bx + r * math.sin(phi) * math.cos(2 * math.pi * s / seg), by + r * math.cos(phi),
                       bz - r * math.sin(phi) * math.sin(2 * math.pi * s / seg)) for s in range(seg)])
bottom = v(bx, by - r, bz)
for s in range(seg):
    t = (s + 1) % seg
    out.append(f"f {top} {ring_ids[0][s]} {ring_ids[0][t]}")
for k in range(rings - 2):
    for s in range(seg):
        t = (s + 1) % seg
        out.append(f"f {ring_ids[k][s]} {ring_ids[k + 1][s]} {ring_ids[k + 1][t]} {ring_ids[k][t]}")
for s in range(seg):
    t = (s + 1) % seg
    out.append(f"f {ring_ids[-1][s]} {bottom} {ring_ids[-1][t]}")
out.append("")

# Star: one concave face of ten corners, standing upright behind the others.
out += ["o star", "g star", "usemtl gold", "s off"]
sx, sy, sz = 0.2, 1.45, -2.0
ids = []
for k in range(10):
    a = math.pi / 2 + 2 * math.pi * k / 10
    rr = 1.1 if k % 2 == 0 else 0.45
    ids.append(v(sx + rr * math.cos(a), sy + rr * math.sin(a), sz))
out.append("f " + " ".join(map(str, ids)))
out.append("")

with open("sample.obj", "w", newline="\n") as f:
    f.write("\n".join(out))

with open("sample.mtl", "w", newline="\n") as f:
    f.write("""# materials of the objimport sample
newmtl ground
Ka 0.2 0.2 0.2
Kd 0.55 0.62 0.5
Ks 0 0 0

newmtl crate
Ka 0.2 0.2 0.2
Kd 1 1 1
Ks 0.1 0.1 0.1
Ns 20
map_Kd crate.png

newmtl lid
Kd 0.62 0.42 0.22
Ks 0.05 0.05 0.05
Ns 10

newmtl red
Kd 0.82 0.12 0.1
Ks 0.6 0.6 0.6
Ns 300

newmtl gold
Kd 0.95 0.72 0.18
Ks 0.3 0.3 0.2
Ns 80
""")


def png(path, w, h, pixel):
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def crate(x, y):
    frame = x < 6 or y < 6 or x >= 58 or y >= 58
    brace = abs(x - y) < 4 or abs(x + y - 63) < 4
    if frame or brace:
        return (120, 72, 32)
    # planks with a darker seam every 13 rows and a little grain
    shade = 0.86 if y % 13 == 0 else 1.0 - 0.06 * ((x * 7 + y * 3) % 5) / 4
    return (int(205 * shade), int(150 * shade), int(85 * shade))


png("crate.png", 64, 64, crate)
