// Draws the launcher's pictures at build time: the controller pictures, the
// memory card, the four disc-verdict icons and the console's brand mark, as
// 32-bit TGA files with alpha. Every shape is plain geometry (discs, rounded
// boxes, strokes, polygons), edge-smoothed by 4 x 4 samples per pixel.
//   launcher_art <out folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <stb/stb_image_write.h>

namespace {

struct Rgba {
    float r, g, b, a;
};

Rgba rgb(uint32_t hex, float a = 1.0f) {
    return {float((hex >> 16) & 0xFF) / 255.0f, float((hex >> 8) & 0xFF) / 255.0f, float(hex & 0xFF) / 255.0f, a};
}

// Signed distance of a point to a shape: negative inside.
using Shape = std::function<float(float, float)>;

Shape disc(float cx, float cy, float r) {
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

Shape ring(float cx, float cy, float r, float width) {
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - width / 2; };
}

Shape ellipse(float cx, float cy, float rx, float ry) {
    // Scaled distance: exact enough for edge smoothing at these sizes.
    return [=](float x, float y) {
        const float k = std::hypot((x - cx) / rx, (y - cy) / ry);
        return (k - 1.0f) * std::min(rx, ry);
    };
}

Shape box(float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
    return [=](float x, float y) {
        const float dx = std::fabs(x - cx) - hx, dy = std::fabs(y - cy) - hy;
        return std::hypot(std::max(dx, 0.0f), std::max(dy, 0.0f)) + std::min(std::max(dx, dy), 0.0f) - radius;
    };
}

// A stroke from (ax, ay) to (bx, by) with round ends.
Shape stroke(float ax, float ay, float bx, float by, float width) {
    return [=](float x, float y) {
        const float vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
        float t = len2 > 0 ? ((x - ax) * vx + (y - ay) * vy) / len2 : 0;
        t = std::clamp(t, 0.0f, 1.0f);
        return std::hypot(x - ax - t * vx, y - ay - t * vy) - width / 2;
    };
}

// A polygon (any winding), by the even-odd rule; the distance is to the
// nearest edge.
Shape polygon(std::vector<std::pair<float, float>> pts) {
    return [pts](float x, float y) {
        bool inside = false;
        float best = 1e9f;
        for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const auto [xi, yi] = pts[i];
            const auto [xj, yj] = pts[j];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
            const float vx = xj - xi, vy = yj - yi, len2 = vx * vx + vy * vy;
            const float t = len2 > 0 ? std::clamp(((x - xi) * vx + (y - yi) * vy) / len2, 0.0f, 1.0f) : 0;
            best = std::min(best, std::hypot(x - xi - t * vx, y - yi - t * vy));
        }
        return inside ? -best : best;
    };
}

Shape unite(Shape a, Shape b) {
    return [=](float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Shape cut(Shape a, Shape b) {
    return [=](float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

class Canvas {
  public:
    Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * h, Rgba{0, 0, 0, 0}) {}

    // Paints the shape over what is there; `shade` may vary the colour with
    // the position (top-to-bottom light, for instance).
    void fill(const Shape& s, Rgba c, const std::function<float(float, float)>& shade = nullptr) {
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                int hits = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        if (s(float(x) + (float(sx) + 0.5f) / 4, float(y) + (float(sy) + 0.5f) / 4) <= 0) ++hits;
                if (!hits) continue;
                Rgba src = c;
                if (shade) {
                    const float k = shade(float(x) + 0.5f, float(y) + 0.5f);
                    src.r = std::clamp(src.r * k, 0.0f, 1.0f);
                    src.g = std::clamp(src.g * k, 0.0f, 1.0f);
                    src.b = std::clamp(src.b * k, 0.0f, 1.0f);
                }
                const float a = src.a * float(hits) / 16.0f;
                Rgba& d = px_[size_t(y) * w_ + x];
                const float out_a = a + d.a * (1 - a);
                if (out_a <= 0) continue;
                d.r = (src.r * a + d.r * d.a * (1 - a)) / out_a;
                d.g = (src.g * a + d.g * d.a * (1 - a)) / out_a;
                d.b = (src.b * a + d.b * d.a * (1 - a)) / out_a;
                d.a = out_a;
            }
    }

    bool write(const std::string& path) const {
        std::vector<uint8_t> bytes(px_.size() * 4);
        for (size_t i = 0; i < px_.size(); ++i) {
            bytes[i * 4 + 0] = uint8_t(std::lround(px_[i].r * 255));
            bytes[i * 4 + 1] = uint8_t(std::lround(px_[i].g * 255));
            bytes[i * 4 + 2] = uint8_t(std::lround(px_[i].b * 255));
            bytes[i * 4 + 3] = uint8_t(std::lround(px_[i].a * 255));
        }
        return stbi_write_tga(path.c_str(), w_, h_, 4, bytes.data()) != 0;
    }

    int width() const { return w_; }
    int height() const { return h_; }

  private:
    int w_, h_;
    std::vector<Rgba> px_;
};

// Light from the top: 1.12 at the top edge down to 0.88 at the bottom.
std::function<float(float, float)> top_light(float y0, float y1) {
    return [=](float, float y) { return 1.12f - 0.24f * std::clamp((y - y0) / (y1 - y0), 0.0f, 1.0f); };
}

const Rgba kWhite = rgb(0xFFFFFF);

// Verdict icons, 64 x 64: a verified disc, one that differs from the
// expected dump, one that is not this game, and no disc at all.
// A filled disc with a white mark on it.
Canvas badge(uint32_t colour, const Shape& mark) {
    Canvas c(64, 64);
    c.fill(disc(32, 32, 29), rgb(colour), top_light(3, 61));
    c.fill(mark, kWhite);
    return c;
}

Canvas verdict_ok() { return badge(0x2E9E52, unite(stroke(18, 33, 28, 43, 7), stroke(28, 43, 47, 22, 7))); }

Canvas verdict_warn() {
    Canvas c(64, 64);
    const Shape tri = polygon({{32, 6}, {60, 56}, {4, 56}});
    c.fill([tri](float x, float y) { return tri(x, y) - 3; }, rgb(0xE3A21A), top_light(3, 59));
    c.fill(stroke(32, 22, 32, 38, 6), rgb(0x2B2B2B));
    c.fill(disc(32, 47, 3.6f), rgb(0x2B2B2B));
    return c;
}

Canvas verdict_bad() { return badge(0xC8413A, unite(stroke(21, 21, 43, 43, 7), stroke(43, 21, 21, 43, 7))); }

Canvas verdict_none() {
    Canvas c(64, 64);
    // A disc outline with its centre hole: nothing chosen or not checked.
    c.fill(ring(32, 32, 26, 5), rgb(0x8A93A3));
    c.fill(ring(32, 32, 8, 4), rgb(0x8A93A3));
    c.fill(stroke(32, 14, 44, 20, 3), rgb(0x8A93A3, 0.6f));
    return c;
}

// The memory card, 148 x 164 (the save panel's 0.9 width-to-height ratio):
// a dark body with its upper right corner cut off, a label, the connector's
// contacts along the bottom and an arrow for the way it goes in.
Canvas memcard() {
    Canvas c(148, 164);
    const Shape body = cut(box(8, 4, 140, 160, 10), polygon({{112, 0}, {148, 0}, {148, 36}}));
    c.fill(body, rgb(0x4A4F5A), top_light(4, 160));
    c.fill(cut(box(22, 22, 126, 92, 6), polygon({{104, 10}, {140, 10}, {140, 46}})), rgb(0xD9DCE2),
           top_light(22, 92));
    c.fill(box(32, 38, 96, 44, 3), rgb(0x9AA0AC));
    c.fill(box(32, 52, 82, 58, 3), rgb(0x9AA0AC));
    c.fill(box(32, 66, 90, 72, 3), rgb(0x9AA0AC));
    c.fill(polygon({{58, 104}, {90, 104}, {74, 120}}), rgb(0x8A909C));
    c.fill(box(18, 134, 130, 154, 3), rgb(0x2C3038));
    for (int i = 0; i < 9; ++i) {
        const float x = 24 + float(i) * 11.5f;
        c.fill(box(x, 137, x + 7, 151, 1.5f), rgb(0xC9A445), top_light(137, 151));
    }
    return c;
}

// The controller, 240 x 156 (the controller panel's 120 x 78 box, twice):
// body and grips, shoulder buttons, the direction pad, four face buttons,
// SELECT and START, and, on the analog pictures, the two sticks.
Canvas pad(bool sticks) {
    Canvas c(240, 156);
    const Rgba shell = rgb(0xC7CBD3), dark = rgb(0x5B616D), darker = rgb(0x3C414B);
    c.fill(box(38, 6, 86, 24, 7), rgb(0x9EA3AD));
    c.fill(box(154, 6, 202, 24, 7), rgb(0x9EA3AD));
    const Shape body = unite(unite(box(22, 16, 218, 104, 30), ellipse(54, 100, 34, 50)), ellipse(186, 100, 34, 50));
    c.fill(body, shell, top_light(16, 150));
    // Direction pad.
    c.fill(disc(62, 54, 24), rgb(0xB1B6BF));
    c.fill(unite(box(55, 34, 69, 74, 3), box(42, 47, 82, 61, 3)), darker);
    // Face buttons, each with its own mark.
    c.fill(disc(178, 54, 25), rgb(0xB1B6BF));
    const float fx[4] = {178, 197, 178, 159}, fy[4] = {35, 54, 73, 54};
    for (int i = 0; i < 4; ++i) c.fill(disc(fx[i], fy[i], 9), dark, top_light(fy[i] - 9, fy[i] + 9));
    c.fill(polygon({{178, 30}, {183, 39}, {173, 39}}), rgb(0x7FD3B5));
    c.fill(ring(197, 54, 4, 2), rgb(0xF08A8A));
    c.fill(unite(stroke(174, 69, 182, 77, 2), stroke(182, 69, 174, 77, 2)), rgb(0x9CB8F2));
    c.fill(cut(box(154.5f, 49.5f, 163.5f, 58.5f, 1), box(156.5f, 51.5f, 161.5f, 56.5f, 0.5f)), rgb(0xE7A6D6));
    // SELECT and START.
    c.fill(box(100, 50, 116, 57, 3.5f), dark);
    c.fill(polygon({{126, 49}, {140, 53.5f}, {126, 58}}), dark);
    if (sticks) {
        for (float x : {92.0f, 148.0f}) {
            c.fill(disc(x, 88, 18), darker);
            c.fill(disc(x, 88, 12), dark, top_light(76, 100));
        }
    }
    return c;
}

// The console's brand mark, 64 x 64: a disc seen from above, its label side
// in two tones, with the centre hole and a light reflection.
Canvas brand() {
    Canvas c(64, 64);
    const Shape outer = disc(32, 32, 30), hole = disc(32, 32, 6);
    c.fill(cut(outer, hole), rgb(0x3A4A8C), top_light(2, 62));
    c.fill(cut(cut(disc(32, 32, 30), disc(32, 32, 13)), polygon({{32, 32}, {64, 0}, {64, 64}, {0, 64}})),
           rgb(0x5C78D6));
    c.fill(ring(32, 32, 10, 2), rgb(0xD7DDEE));
    c.fill(stroke(16, 22, 24, 14, 3), rgb(0xFFFFFF, 0.55f));
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: launcher_art <out folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::pair<const char*, Canvas> pictures[] = {
        {"verdict_ok.tga", verdict_ok()}, {"verdict_warn.tga", verdict_warn()}, {"verdict_bad.tga", verdict_bad()},
        {"verdict_none.tga", verdict_none()}, {"memcard.tga", memcard()},          {"pad.tga", pad(true)},
        {"pad_analog.tga", pad(true)},      {"pad_digital.tga", pad(false)},      {"brand_psx.tga", brand()},
    };
    for (const auto& [name, canvas] : pictures)
        if (!canvas.write(dir + "/" + name)) {
            std::fprintf(stderr, "launcher_art: cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
    return 0;
}
