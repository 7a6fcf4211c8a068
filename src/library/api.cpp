// The C boundary: every public function, with every C++ exception caught
// before it could cross.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "engine/dispatch/rcp_fingerprint.h"
#include "engine/dispatch/simd_level.h"
#include "engine/lifecycle/filter_controls.h"
#include "engine/meter/motion_meter.h"
#include "engine/meter/noise_meter.h"
#include "engine/meter/strength_table.h"
#include "library/context.h"
#include "quorvane/quorvane.h"

using namespace quorvane;

namespace {

// Two-step stringizing: the outer macro expands QUORVANE_VERSION_MAJOR and the others to their
// numbers before the inner one turns them into text. A single # would give the macro names
// themselves.
#define QUORVANE_TEXT2(x) #x
#define QUORVANE_TEXT(x) QUORVANE_TEXT2(x)
// The parts and the two dots are adjacent string literals, joined at compile time into one
// "major.minor.patch" constant, so quorvane_version returns static storage.
constexpr const char kVersion[] = QUORVANE_TEXT(QUORVANE_VERSION_MAJOR) "." QUORVANE_TEXT(
    QUORVANE_VERSION_MINOR) "." QUORVANE_TEXT(QUORVANE_VERSION_PATCH);

// Runs f, turning what it throws into a code.
template <class F>
int Guarded(F&& f) noexcept {
    // Only codes leave: f's own result (0 or a library code) passes through, bad_alloc becomes
    // ENOMEM and anything else EINTERNAL. With noexcept and catch (...), no exception reaches a C
    // caller.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return QUORVANE_ENOMEM;
    } catch (...) {
        return QUORVANE_EINTERNAL;
    }
}

// Fills every setting from one column of the control tables (default, minimum or extended
// maximum), chosen by a pointer to member. The fields array lists the nine settings in the
// trackbars' order, so fields[i] pairs with kTrackControls[i]; anime comes from the separate check
// box control.
void SettingsFromColumn(QuorvaneSettings* s, int32_t FilterControl::*field) {
    int* const fields[kTrackCount] = {&s->radius, &s->w3dy,    &s->w3dc, &s->gain_y, &s->ofs_y,
                                      &s->gain_cb, &s->gain_cr, &s->hue,  &s->gamma};
    for (int i = 0; i < kTrackCount; ++i) *fields[i] = kTrackControls[i].*field;
    s->anime = kAnimeControl.*field;
}

// Only the four fields a preset or automatic choice decides are written; gains, offset, hue and
// gamma keep whatever the caller had in s.
void SetStrengthControls(QuorvaneSettings* s, const StrengthControls& c) {
    s->radius = c.frame;
    s->w3dy = c.w3dy;
    s->w3dc = c.w3dc;
    s->anime = c.anime;
}

}  // namespace

extern "C" {

const char* quorvane_version(void) { return kVersion; }

unsigned quorvane_version_number(void) { return QUORVANE_VERSION; }

const char* quorvane_strerror(int code) {
    switch (code) {
        case 0: return "success";
        case QUORVANE_EAGAIN: return "more input is needed first, or the output waiting must be received first";
        case QUORVANE_EOF: return "end of stream: every picture is out";
        case QUORVANE_EINVAL: return "invalid argument (a null pointer, or a value out of range)";
        case QUORVANE_ENOMEM: return "not enough memory";
        case QUORVANE_ENOKERNELS:
            return "no kernels can run: the processor has no usable SSE, or the kernel level cap is 0";
        case QUORVANE_EENDED: return "the stream has ended: no picture can be sent after the end";
        case QUORVANE_ESOURCE: return "the source gave no picture for a frame the window needs";
        case QUORVANE_EFRAME: return "frame numbers outside the clip";
        case QUORVANE_EPICTURE: return "a picture has a null plane or a stride smaller than its row";
        case QUORVANE_EINTERNAL: return "internal error";
        case QUORVANE_EMODE: return "streaming and random access mixed without a flush between them";
        case QUORVANE_EWIDTH: return "frame width out of range (1 to 8192)";
        case QUORVANE_EHEIGHT: return "frame height out of range (1 to 8192)";
        case QUORVANE_ECHROMA: return "unknown chroma layout";
        case QUORVANE_EBITDEPTH: return "bit depth out of range (8 to 16)";
        case QUORVANE_EFULLRANGE: return "full_range is neither 0 nor 1";
        case QUORVANE_EFIELDORDER: return "unknown field order";
        case QUORVANE_ETHREADS: return "negative thread count";
        case QUORVANE_ERADIUS: return "radius out of range (1 to 3)";
        case QUORVANE_EW3DY: return "w3dy out of range (0 to 128)";
        case QUORVANE_EW3DC: return "w3dc out of range (0 to 240)";
        case QUORVANE_EGAIN_Y: return "gain_y out of range (-50 to 50)";
        case QUORVANE_EOFS_Y: return "ofs_y out of range (-50 to 50)";
        case QUORVANE_EGAIN_CB: return "gain_cb out of range (-100 to 100)";
        case QUORVANE_EGAIN_CR: return "gain_cr out of range (-100 to 100)";
        case QUORVANE_EHUE: return "hue out of range (-50 to 50)";
        case QUORVANE_EGAMMA: return "gamma out of range (-30 to 30)";
        case QUORVANE_EANIME: return "anime is neither 0 nor 1";
        default: return "unknown error";
    }
}

void quorvane_default_settings(QuorvaneSettings* s) {
    if (s) SettingsFromColumn(s, &FilterControl::defaultValue);
}

// Each bound may be null and is then skipped. For the trackbar settings, the maximum column is the
// same extended maximum that CheckSettings tests against.
void quorvane_settings_range(QuorvaneSettings* minimum, QuorvaneSettings* maximum) {
    if (minimum) SettingsFromColumn(minimum, &FilterControl::minimum);
    if (maximum) SettingsFromColumn(maximum, &FilterControl::extendedMaximum);
}

int quorvane_open(QuorvaneContext** ctx, const QuorvaneFormat* format, const QuorvaneSettings* settings,
                  int threads) {
    // *ctx is cleared before any other check, so after a valid ctx pointer every error leaves it
    // null.
    if (!ctx) return QUORVANE_EINVAL;
    *ctx = nullptr;
    if (!format) return QUORVANE_EINVAL;
    return Guarded([&] {
        // Defaults are filled first so that a null settings pointer opens with them; a given
        // struct replaces them whole. The format is checked before the settings, then threads, so
        // the first failing check decides the code.
        QuorvaneSettings chosen;
        quorvane_default_settings(&chosen);
        if (settings) chosen = *settings;
        if (const int bad = CheckFormat(*format)) return bad;
        if (const int bad = CheckSettings(chosen)) return bad;
        if (threads < 0) return QUORVANE_ETHREADS;
        // The unique_ptr owns the context until Open succeeds; on an Open error (ENOMEM or
        // ENOKERNELS among them) it is destroyed here and *ctx stays null.
        auto context = std::make_unique<QuorvaneContext>();
        if (const int failed = context->Open(*format, chosen, threads)) return failed;
        *ctx = context.release();
        return 0;
    });
}

void quorvane_close(QuorvaneContext** ctx) {
    // A null *ctx makes the delete a no-op, and resetting it to null makes a second close
    // harmless.
    if (!ctx) return;
    // The destructor ends the engine's threads and frees its memory; it
    // throws nothing.
    delete *ctx;
    *ctx = nullptr;
}

int quorvane_flush(QuorvaneContext* ctx) {
    if (!ctx) return QUORVANE_EINVAL;
    return Guarded([&] { return ctx->Flush(); });
}

int quorvane_send_picture(QuorvaneContext* ctx, const QuorvanePicture* in) {
    if (!ctx) return QUORVANE_EINVAL;
    // A null in is passed on: Send takes it as the end of the stream.
    return Guarded([&] { return ctx->Send(in); });
}

int quorvane_receive_picture(QuorvaneContext* ctx, QuorvanePicture* out) {
    // out is dereferenced here, so unlike in for sending it must not be null.
    if (!ctx || !out) return QUORVANE_EINVAL;
    return Guarded([&] { return ctx->Receive(*out); });
}

int quorvane_filter_frames(QuorvaneContext* ctx, int first, int count, int frame_count,
                           QuorvaneSourceFunction source, void* opaque, const QuorvanePicture* out) {
    if (!ctx || !source || !out) return QUORVANE_EINVAL;
    return Guarded([&] { return ctx->FilterFrames(first, count, frame_count, source, opaque, out); });
}

int quorvane_strength_settings(QuorvaneSettings* s, int strength) {
    if (!s) return QUORVANE_EINVAL;
    // An unknown strength returns EINVAL with s untouched.
    switch (strength) {
        case QUORVANE_STRENGTH_LIGHT: SetStrengthControls(s, PresetControls(StrengthPreset::kLight)); return 0;
        case QUORVANE_STRENGTH_MEDIUM: SetStrengthControls(s, PresetControls(StrengthPreset::kMedium)); return 0;
        case QUORVANE_STRENGTH_STRONG: SetStrengthControls(s, PresetControls(StrengthPreset::kStrong)); return 0;
        default: return QUORVANE_EINVAL;
    }
}

int quorvane_measure_noise(const QuorvaneFormat* format, const QuorvanePicture* pictures, int count,
                           QuorvaneNoise* noise) {
    if (!format || !pictures || !noise || count < 1) return QUORVANE_EINVAL;
    if (const int bad = CheckFormat(*format)) return bad;
    return Guarded([&] {
        const PictureFormat shape = PictureFormatOf(*format);
        const int planes = shape.chroma == ChromaFormat::kMono ? 1 : 3;
        // Every plane of every picture is checked before the meter sees any, so a bad picture
        // anywhere returns EPICTURE and leaves noise unwritten. Mono formats check and measure
        // only plane 0.
        for (int k = 0; k < count; ++k)
            for (int p = 0; p < planes; ++p) {
                const int width = p == 0 ? shape.width : shape.ChromaWidth();
                if (!pictures[k].data[p] || pictures[k].stride[p] < ptrdiff_t(width) * shape.BytesPerSample())
                    return QUORVANE_EPICTURE;
            }
        NoiseMeter meter;
        for (int k = 0; k < count; ++k)
            for (int p = 0; p < planes; ++p) {
                MeterPlane plane;
                plane.data = pictures[k].data[p];
                plane.strideBytes = pictures[k].stride[p];
                plane.width = p == 0 ? shape.width : shape.ChromaWidth();
                plane.height = p == 0 ? shape.height : shape.ChromaHeight();
                plane.bitDepth = shape.bitDepth;
                plane.interlaced = shape.interlaced;
                meter.AddPlane(p, plane);
            }
        const NoiseEstimate estimate = meter.Estimate();
        double* const sigma[kMeterPlanes] = {&noise->y, &noise->cb, &noise->cr};
        // A plane with no estimate gets -1, a negative value that quorvane_auto_settings_motion
        // skips, so a measurement can be passed to it unchanged.
        for (int p = 0; p < kMeterPlanes; ++p) *sigma[p] = estimate.Has(p) ? double(estimate.sigma[p]) : -1.0;
        return 0;
    });
}

int quorvane_auto_settings(const QuorvaneNoise* noise, QuorvaneSettings* s) {
    return quorvane_auto_settings_motion(noise, -1, s);
}

int quorvane_measure_motion(const QuorvaneFormat* format, const QuorvanePicture* pictures, int count, double sigma_y,
                            double* motion) {
    if (!format || !pictures || !motion || count < 2 || std::isnan(sigma_y)) return QUORVANE_EINVAL;
    if (const int bad = CheckFormat(*format)) return bad;
    return Guarded([&] {
        const PictureFormat shape = PictureFormatOf(*format);
        // Pictures go in pairs (0,1), (2,3) and so on; with an odd count the last is neither
        // checked nor measured, e.g. count 5 gives 2 pairs and picture 4 is ignored. Only the luma
        // plane is used.
        const int pairs = count / 2;
        for (int k = 0; k < 2 * pairs; ++k)
            if (!pictures[k].data[0] || pictures[k].stride[0] < ptrdiff_t(shape.width) * shape.BytesPerSample())
                return QUORVANE_EPICTURE;
        MotionMeter meter;
        const auto luma = [&](const QuorvanePicture& p) {
            return MeterPlane{p.data[0], p.stride[0], shape.width, shape.height, shape.bitDepth, shape.interlaced};
        };
        for (int k = 0; k < pairs; ++k) meter.AddPair(luma(pictures[2 * k]), luma(pictures[2 * k + 1]));
        *motion = meter.Estimate(std::clamp(sigma_y, 0.0, 1e6));
        return 0;
    });
}

int quorvane_auto_settings_motion(const QuorvaneNoise* noise, double motion, QuorvaneSettings* s) {
    if (!noise || !s || std::isnan(motion)) return QUORVANE_EINVAL;
    const double sigma[kMeterPlanes] = {noise->y, noise->cb, noise->cr};
    NoiseEstimate estimate;
    // A NaN in any plane rejects the call before s is written. A negative sigma leaves that plane
    // out of the estimate; others are capped at 1e6 and marked with one block.
    for (int p = 0; p < kMeterPlanes; ++p) {
        if (std::isnan(sigma[p])) return QUORVANE_EINVAL;
        if (sigma[p] < 0) continue;
        estimate.sigma[p] = float(std::min(sigma[p], 1e6));
        estimate.blocks[p] = 1;
    }
    SetStrengthControls(s, AutoControls(estimate, motion));
    return 0;
}

// A negative level restores kMaxSimdLevel. Open reads the cap, so contexts already open keep the
// level they started with.
void quorvane_set_level_cap(int level) { SetLevelCap(level); }

// With a context, the level its engine took at open; without one, the lower of the process's SIMD
// level and the cap, clamped to 0 to kMaxSimdLevel.
int quorvane_kernel_level(const QuorvaneContext* ctx) {
    if (ctx) return ctx->engine.Level();
    return Guarded([] { return std::clamp(std::min(ProcessSimdLevel(), LevelCap()), 0, kMaxSimdLevel); });
}

// The function-local static is initialised once, under the language's thread-safe initialisation.
// If measuring throws, the empty string is returned and, since initialisation did not finish, the
// next call measures again.
const char* quorvane_reciprocal_fingerprint(void) {
    try {
        // Measured once per process: the estimate is the processor's.
        static const std::string fingerprint = ReciprocalFingerprint();
        return fingerprint.c_str();
    } catch (...) {
        return "";
    }
}

int quorvane_output_fingerprint(const QuorvaneContext* ctx, char* buffer, size_t size) {
    if (!buffer && size > 0) return QUORVANE_EINVAL;
    const int level = quorvane_kernel_level(ctx);
    // Levels fold into three variants: 0 or below, 1, and 2 or above. Variant 0 gives "k0"; the
    // others give "k1-" or "k2-" followed by at most 16 characters of the reciprocal fingerprint.
    const int variant = level <= 0 ? 0 : level == 1 ? 1 : 2;
    char text[QUORVANE_FINGERPRINT_SIZE];
    if (variant == 0)
        std::snprintf(text, sizeof text, "k0");
    else
        std::snprintf(text, sizeof text, "k%d-%.16s", variant, quorvane_reciprocal_fingerprint());
    // As with snprintf, size 0 only measures (buffer may then be null); otherwise at most size - 1
    // characters are copied and terminated, and the full length is returned. Example: size 4 with
    // text "k2-abc" writes "k2-" and returns 6, so a result of size or more means truncation.
    if (size > 0) {
        const size_t n = std::min(size - 1, std::strlen(text));
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return int(std::strlen(text));
}

uint64_t quorvane_context_bytes(const QuorvaneFormat* format) {
    // 0 means the size could not be found: a null or invalid format, or a computation that threw.
    // The sum covers the engine's working memory, scratch for the largest thread count, and four
    // padded pictures: the two edit pictures, temp and fetched.
    if (!format || CheckFormat(*format) != 0) return 0;
    try {
        return ContextBytes(PictureFormatOf(*format));
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
