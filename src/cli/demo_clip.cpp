/*
 * Builds a synthetic clip by evaluating a scene at each frame index t and rounding it into 8-bit
 * limited-range 4:2:0 samples. WriteDemoClips writes each frame twice: clean first, then with
 * noise added in place. The noise comes from a single splitmix64 state, turned into deviates by
 * the polar Box-Muller method, and that state carries over from frame to frame. The noisy clip
 * therefore depends only on the seed and the frame count.
 */
#include "cli/demo_clip.h"

#include <algorithm>
#include <cmath>

#include "cli/y4m_writer.h"

namespace quorvane::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Clamps before rounding: with hi 235, 240.4 gives 235, and 16.6 gives 17.
uint8_t Clamp8(double v, double lo, double hi) { return uint8_t(std::lround(std::clamp(v, lo, hi))); }

struct Shape {
    double cx, cy, r;
    bool Inside(double x, double y) const { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }
};

// The scene at frame t, shot from a still camera: a disc moving right and a
// bar moving left over a still background (a gradient with texture of
// several frequencies), and a checker band at the bottom that pans slowly.
struct Scene {
    const DemoOptions& demo;
    int t;

    // The disc enters one radius off the left edge and moves 3 pixels per frame, wrapping every
    // width + 2r pixels. At height 280 and width 640, r is 40 and the travel is 720, so t = 240 is
    // back at cx = -40.
    Shape Disc() const {
        const double r = demo.height / 7.0;
        const double travel = demo.width + 2 * r;
        return {std::fmod(3.0 * t, travel) - r, demo.height * 0.45, r};
    }
    // The bar starts 20 pixels past the right edge and moves left 2 pixels per frame, wrapping
    // after width + 40.
    double BarX() const {
        const double travel = demo.width + 40.0;
        return demo.width + 20.0 - std::fmod(2.0 * t, travel);
    }
    bool InBar(double x, double y) const {
        return std::fabs(x - BarX()) < demo.width / 40.0 + 2 && y > demo.height * 0.15 && y < demo.height * 0.9;
    }

    double Luma(double x, double y) const {
        // The disc is tested first, so it covers the bar where they overlap.
        if (Disc().Inside(x, y)) return 190 + 25 * std::sin((x - Disc().cx) * 0.3) * std::cos((y - Disc().cy) * 0.3);
        if (InBar(x, y)) return 40;
        double v = 50 + 110 * x / demo.width + 20 * std::sin(2 * kPi * y / demo.height);
        v += 14 * std::sin(x * 0.11) * std::sin(y * 0.07);
        v += 8 * std::sin(x * 0.47 + y * 0.31);
        const double u = x + 0.5 * t;   // the checker band pans left
        // The checker cells are 8 by 8 and add or subtract 18 in the bottom quarter. u shifts the
        // pattern by half a pixel per frame.
        if (y > demo.height * 0.75) v += ((int(u / 8) + int(y / 8)) % 2 ? 18 : -18);
        return v;
    }
    double Cb(double x, double y) const {
        if (Disc().Inside(x, y)) return 90;
        return 128 + 30 * std::sin(kPi * x / demo.width) + 6 * std::sin(x * 0.09);
    }
    double Cr(double x, double y) const {
        if (Disc().Inside(x, y)) return 175;
        if (InBar(x, y)) return 110;
        return 128 + 25 * std::cos(kPi * y / demo.height) + 6 * std::cos(x * 0.05);
    }
};

}  // namespace

Y4mHeader DemoHeader(const DemoOptions& demo) {
    // Parsing the header text derives the format the same way as for a real input file.
    const std::string header = "YUV4MPEG2 W" + std::to_string(demo.width) + " H" + std::to_string(demo.height) +
                               " F25:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED";
    return ParseY4mHeader(header);
}

FrameBytes DemoFrame(const DemoOptions& demo, int t) {
    const Y4mFormat format = DemoHeader(demo).format;
    FrameBytes frame(format.FrameBytes());
    const Scene scene{demo, t};
    const int w = format.width, h = format.height, cw = format.ChromaWidth(), ch = format.ChromaHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[size_t(y) * w + x] = Clamp8(scene.Luma(x, y), 16, 235);
    // Cb follows the luma plane and Cr follows Cb.
    uint8_t* cb = frame.data() + format.LumaBytes();
    uint8_t* cr = cb + format.ChromaPlaneBytes();
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            // Chroma sits at the centre of the 2x2 block it covers.
            const double px = 2 * x + 0.5, py = 2 * y + 0.5;
            cb[size_t(y) * cw + x] = Clamp8(scene.Cb(px, py), 16, 240);
            cr[size_t(y) * cw + x] = Clamp8(scene.Cr(px, py), 16, 240);
        }
    return frame;
}

uint64_t GaussianNoise::NextBits() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double GaussianNoise::Next() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    double u, v, s;
    do {
        // The top 53 bits times 2^-52 fall in [0, 2), and subtracting 1 shifts them into [-1, 1).
        u = double(NextBits() >> 11) * 0x1.0p-52 - 1.0;
        v = double(NextBits() >> 11) * 0x1.0p-52 - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double m = std::sqrt(-2.0 * std::log(s) / s);
    // The second deviate of each pair is kept for the next call.
    spare_ = v * m;
    hasSpare_ = true;
    return u * m;
}

void AddNoise(FrameBytes& frame, double sigma, GaussianNoise& noise) {
    // A sigma of zero or below leaves the frame alone and draws nothing, so the generator's
    // sequence is not advanced.
    if (sigma <= 0) return;
    // Chroma samples get noise too, and the clamp to 0..255 lets samples fall outside the limited
    // range.
    for (uint8_t& sample : frame) sample = Clamp8(sample + sigma * noise.Next(), 0, 255);
}

void WriteDemoClips(const DemoOptions& demo, ByteSink& clean, ByteSink& noisy) {
    const Y4mHeader header = DemoHeader(demo);
    WriteY4mHeader(clean, header);
    WriteY4mHeader(noisy, header);
    GaussianNoise noise(demo.seed);
    for (int t = 0; t < demo.frames; ++t) {
        FrameBytes frame = DemoFrame(demo, t);
        // The clean frame is written before AddNoise changes the same buffer.
        WriteY4mFrame(clean, frame);
        AddNoise(frame, demo.sigma, noise);
        WriteY4mFrame(noisy, frame);
    }
}

}  // namespace quorvane::cli
