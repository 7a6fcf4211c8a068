// The public API as a caller uses it: open's refusals, the streaming
// protocol, random access, and the bytes they give, which agree with each
// other for any order, run length, picture layout and thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/quorvane.h"

namespace {

// Value-initialises the format, so every field not set here (full_range among them) is 0. Field
// order defaults to progressive.
QuorvaneFormat Format(int w, int h, int chroma, int bits, int fieldOrder = QUORVANE_PROGRESSIVE) {
    QuorvaneFormat f{};
    f.width = w;
    f.height = h;
    f.chroma = chroma;
    f.bit_depth = bits;
    f.field_order = fieldOrder;
    return f;
}

// A clip of packed frames: moving gradients with noise.
struct Clip {
    QuorvaneFormat format;
    // cw and ch are the chroma plane width and height in samples, both 0 for 4:0:0. bytesPerSample
    // is 2 above 8 bits.
    int cw = 0, ch = 0, bytesPerSample = 1;
    std::vector<std::vector<uint8_t>> frames;

    // Chroma sizes round up when halved. For 4:2:0 at 33x20, cw = (33+1)/2 = 17 and ch = (20+1)/2
    // = 10. 4:2:2 halves only the width, and 4:4:4 keeps both dimensions.
    Clip(const QuorvaneFormat& f, int count) : format(f), bytesPerSample(f.bit_depth > 8 ? 2 : 1) {
        cw = f.chroma == QUORVANE_CHROMA_444 ? f.width : f.chroma == QUORVANE_CHROMA_400 ? 0 : (f.width + 1) / 2;
        ch = f.chroma == QUORVANE_CHROMA_420 ? (f.height + 1) / 2 : f.chroma == QUORVANE_CHROMA_400 ? 0 : f.height;
        // The fixed seed makes every Clip of the same format and count hold the same samples on
        // every run.
        std::mt19937 random(77);
        std::normal_distribution<double> noise(0.0, 3.0);
        // scale lifts the 8-bit design values to the bit depth. At 10 bits scale is 4 and top is
        // 1023, so a value of 128 becomes 512 plus noise of sigma 12, clamped to 0..1023.
        const int top = (1 << f.bit_depth) - 1, scale = 1 << (f.bit_depth - 8);
        for (int t = 0; t < count; ++t) {
            std::vector<uint8_t> frame(Bytes());
            size_t i = 0;
            // Writes one sample at i and advances i. Above 8 bits the sample is a uint16_t copied
            // in host byte order; memcpy avoids an unaligned store.
            auto put = [&](double v) {
                const int s = std::clamp(int(v * scale + noise(random) * scale), 0, top);
                if (bytesPerSample == 1) {
                    frame[i++] = uint8_t(s);
                } else {
                    const uint16_t word = uint16_t(s);
                    std::memcpy(&frame[i], &word, 2);
                    i += 2;
                }
            };
            // The luma ramp shifts 3 columns per frame and wraps every 64 columns, so consecutive
            // frames differ by motion as well as noise.
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) put(40 + 2 * ((x + 3 * t) % 64) + y);
            // Cb (p = 0) and Cr (p = 1) mirror each other about 128. For 4:0:0 the inner loops run
            // zero times because ch and cw are 0.
            for (int p = 0; p < 2; ++p)
                for (int y = 0; y < ch; ++y)
                    for (int x = 0; x < cw; ++x) put(128 + (p ? -1 : 1) * ((x + y + t) % 30));
            frames.push_back(std::move(frame));
        }
    }
    // Size of the packed layout: luma, then Cb, then Cr, with no gaps between rows. For 40x22
    // 4:2:0 at 8 bits this is 880 + 2*20*11 = 1320 bytes.
    size_t Bytes() const { return size_t(format.width * format.height + 2 * cw * ch) * bytesPerSample; }
    // Points a picture into one packed buffer, with each stride equal to its row's byte width. For
    // 4:0:0 the chroma pointers and strides stay null and 0 from the value-initialisation.
    QuorvanePicture Packed(uint8_t* frame) const {
        QuorvanePicture p{};
        p.data[0] = frame;
        p.stride[0] = format.width * bytesPerSample;
        if (cw > 0) {
            p.data[1] = frame + size_t(format.width * format.height) * bytesPerSample;
            p.data[2] = p.data[1] + size_t(cw * ch) * bytesPerSample;
            p.stride[1] = p.stride[2] = cw * bytesPerSample;
        }
        return p;
    }
};

// Closes the context when the scope ends, so an ASSERT that returns early does not leak it.
struct Context {
    QuorvaneContext* ctx = nullptr;
    ~Context() { quorvane_close(&ctx); }
};

// Source callback for quorvane_filter_frames, called with a frame index k. It returns non-zero for
// an index outside the clip; RandomAccessErrors expects QUORVANE_ESOURCE when a window reaches
// such a frame.
int FromClip(void* opaque, int k, QuorvanePicture* picture) {
    Clip& clip = *static_cast<Clip*>(opaque);
    if (k < 0 || k >= int(clip.frames.size())) return 1;
    *picture = clip.Packed(clip.frames[size_t(k)].data());
    return 0;
}

using Frames = std::vector<std::vector<uint8_t>>;

// Frames first .. first + count - 1 by random access.
Frames Random(QuorvaneContext* ctx, Clip& clip, int first, int count) {
    // All buffers are sized before the pictures take their addresses, so out never reallocates
    // under them.
    Frames out(size_t(count), std::vector<uint8_t>(clip.Bytes()));
    std::vector<QuorvanePicture> pictures;
    for (auto& frame : out) pictures.push_back(clip.Packed(frame.data()));
    // The clip length passed is the real frame count, so windows at either end are bounded by the
    // clip.
    EXPECT_EQ(quorvane_filter_frames(ctx, first, count, int(clip.frames.size()), FromClip, &clip, pictures.data()), 0);
    return out;
}

// The whole clip streamed, sending as long as the context takes frames.
Frames Stream(QuorvaneContext* ctx, Clip& clip) {
    Frames out;
    std::vector<uint8_t> frame(clip.Bytes());
    // One output buffer is reused for every receive; a successful receive copies it into out.
    QuorvanePicture picture = clip.Packed(frame.data());
    // Returns the receive code so the caller can tell a frame (0) from QUORVANE_EAGAIN or
    // QUORVANE_EOF.
    auto receive = [&] {
        const int rc = quorvane_receive_picture(ctx, &picture);
        if (rc == 0) out.push_back(frame);
        return rc;
    };
    for (auto& in : clip.frames) {
        QuorvanePicture p = clip.Packed(in.data());
        int rc;
        while ((rc = quorvane_send_picture(ctx, &p)) == QUORVANE_EAGAIN) EXPECT_EQ(receive(), 0);
        EXPECT_EQ(rc, 0);
    }
    // A null picture ends the stream. Receiving then drains the remaining frames until
    // QUORVANE_EOF.
    EXPECT_EQ(quorvane_send_picture(ctx, nullptr), 0);
    int rc;
    while ((rc = receive()) == 0) {
    }
    EXPECT_EQ(rc, QUORVANE_EOF);
    return out;
}

// Starts from the defaults, so radius is the only setting that differs.
QuorvaneSettings Radius(int radius) {
    QuorvaneSettings s;
    quorvane_default_settings(&s);
    s.radius = radius;
    return s;
}

TEST(LibraryApi, OpenRefusesEachBadFieldWithItsCode) {
    struct Case {
        const char* what;
        void (*spoil)(QuorvaneFormat&, QuorvaneSettings&, int&);
        int code;
    };
    // Each case spoils one value of otherwise valid inputs. Both sides of a range are probed where
    // it matters, for example width 0 and 8193, and bit depth 7 and 17.
    const Case cases[] = {
        {"width 0", [](QuorvaneFormat& f, QuorvaneSettings&, int&) { f.width = 0; }, QUORVANE_EWIDTH},
        {"width 8193", [](QuorvaneFormat& f, QuorvaneSettings&, int&) { f.width = 8193; }, QUORVANE_EWIDTH},
        {"height -1", [](QuorvaneFormat& f, QuorvaneSettings&, int&) { f.height = -1; }, QUORVANE_EHEIGHT},
        {"chroma 4", [](QuorvaneFormat& f, QuorvaneSettings&, int&) { f.chroma = 4; }, QUORVANE_ECHROMA},
        {"bit depth 7", [](QuorvaneFormat& f, QuorvaneSettings&, int&) { f.bit_depth = 7; }, QUORVANE_EBITDEPTH},
        {"bit depth 17", [](QuorvaneFormat& f, QuorvaneSettings&, int&) { f.bit_depth = 17; }, QUORVANE_EBITDEPTH},
        {"full range 2", [](QuorvaneFormat& f, QuorvaneSettings&, int&) { f.full_range = 2; }, QUORVANE_EFULLRANGE},
        {"field order 3", [](QuorvaneFormat& f, QuorvaneSettings&, int&) { f.field_order = 3; }, QUORVANE_EFIELDORDER},
        {"threads -1", [](QuorvaneFormat&, QuorvaneSettings&, int& t) { t = -1; }, QUORVANE_ETHREADS},
        {"radius 0", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.radius = 0; }, QUORVANE_ERADIUS},
        {"radius 4", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.radius = 4; }, QUORVANE_ERADIUS},
        {"w3dy 129", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.w3dy = 129; }, QUORVANE_EW3DY},
        {"w3dc -1", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.w3dc = -1; }, QUORVANE_EW3DC},
        {"gain_y 51", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.gain_y = 51; }, QUORVANE_EGAIN_Y},
        {"ofs_y -51", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.ofs_y = -51; }, QUORVANE_EOFS_Y},
        {"gain_cb 101", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.gain_cb = 101; }, QUORVANE_EGAIN_CB},
        {"gain_cr -101", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.gain_cr = -101; }, QUORVANE_EGAIN_CR},
        {"hue 51", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.hue = 51; }, QUORVANE_EHUE},
        {"gamma 31", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.gamma = 31; }, QUORVANE_EGAMMA},
        {"anime 2", [](QuorvaneFormat&, QuorvaneSettings& s, int&) { s.anime = 2; }, QUORVANE_EANIME},
    };
    for (const Case& c : cases) {
        QuorvaneFormat f = Format(32, 16, QUORVANE_CHROMA_420, 8);
        QuorvaneSettings s = Radius(1);
        int threads = 1;
        c.spoil(f, s, threads);
        // A non-null dummy address, never dereferenced, lets the check below see open write null
        // on failure.
        QuorvaneContext* ctx = reinterpret_cast<QuorvaneContext*>(&f);   // set to null on failure
        EXPECT_EQ(quorvane_open(&ctx, &f, &s, threads), c.code) << c.what;
        EXPECT_EQ(ctx, nullptr) << c.what;
        // Each error code must have its own message rather than the fallback text.
        EXPECT_STRNE(quorvane_strerror(c.code), "unknown error") << c.what;
    }
    // The extremes of every range are taken.
    QuorvaneSettings low, high;
    // Fills the lowest and highest accepted settings. Opening with either extreme must succeed at
    // the smallest picture, 1x1 with 16 bits, 4:4:4 and bottom-first.
    quorvane_settings_range(&low, &high);
    const QuorvaneFormat f = Format(1, 1, QUORVANE_CHROMA_444, 16, QUORVANE_BOTTOM_FIRST);
    for (const QuorvaneSettings* s : {&low, &high}) {
        Context c;
        EXPECT_EQ(quorvane_open(&c.ctx, &f, s, 1), 0);
    }
    // Without somewhere to store the context, open refuses before checking anything else.
    EXPECT_EQ(quorvane_open(nullptr, &f, &low, 1), QUORVANE_EINVAL);
}

TEST(LibraryApi, StreamingRandomAccessAndRunsGiveTheSameBytes) {
    struct Case {
        QuorvaneFormat format;
        int frames;
    };
    // The cases cover every chroma layout, 8, 10 and 12 bits, an odd width, both field orders and
    // a single frame. The 3-frame clip is shorter than a radius-3 window of 7 frames.
    const Case cases[] = {
        {Format(40, 22, QUORVANE_CHROMA_420, 8), 8},
        {Format(37, 20, QUORVANE_CHROMA_444, 10, QUORVANE_TOP_FIRST), 7},
        {Format(24, 18, QUORVANE_CHROMA_400, 12), 5},
        {Format(30, 16, QUORVANE_CHROMA_422, 8, QUORVANE_BOTTOM_FIRST), 3},   // shorter than the window
        {Format(16, 16, QUORVANE_CHROMA_420, 8), 1},
    };
    for (const Case& c : cases) {
        for (int radius = 1; radius <= 3; ++radius) {
            SCOPED_TRACE(std::to_string(c.format.width) + "x" + std::to_string(c.format.height) + " chroma " +
                         std::to_string(c.format.chroma) + ", " + std::to_string(c.format.bit_depth) + " bits, " +
                         std::to_string(c.frames) + " frames, radius " + std::to_string(radius));
            Clip clip(c.format, c.frames);
            const QuorvaneSettings s = Radius(radius);
            // Opened with 1, 3 and 2 threads, so the equality also covers the thread count.
            Context whole, single, streamed;
            ASSERT_EQ(quorvane_open(&whole.ctx, &c.format, &s, 1), 0);
            ASSERT_EQ(quorvane_open(&single.ctx, &c.format, &s, 3), 0);
            ASSERT_EQ(quorvane_open(&streamed.ctx, &c.format, &s, 2), 0);
            // The whole clip by random access in one call is the reference for the other two
            // paths.
            const Frames reference = Random(whole.ctx, clip, 0, c.frames);
            // One frame per call, last first: every window loaded anew.
            for (int n = c.frames - 1; n >= 0; --n) {
                // Random returns a vector of one frame, which is compared with frame n of the
                // reference.
                EXPECT_EQ(Random(single.ctx, clip, n, 1)[0], reference[size_t(n)]) << n;
            }
            // Streaming through Stream must give exactly the reference frames, in order.
            EXPECT_EQ(Stream(streamed.ctx, clip), reference);
            // Filtering changes the frames: the comparison is of results.
            if (c.frames > 1) {
                EXPECT_NE(reference, clip.frames);
            }
        }
    }
}

TEST(LibraryApi, PicturesWithGapsBetweenRowsGiveThePackedBytes) {
    // 10 bits means 2 bytes per sample, so each row takes width * 2 bytes.
    const QuorvaneFormat f = Format(33, 20, QUORVANE_CHROMA_420, 10, QUORVANE_TOP_FIRST);
    Clip clip(f, 6);
    Context packed, gapped;
    const QuorvaneSettings s = Radius(2);
    ASSERT_EQ(quorvane_open(&packed.ctx, &f, &s, 1), 0);
    ASSERT_EQ(quorvane_open(&gapped.ctx, &f, &s, 1), 0);
    const Frames reference = Random(packed.ctx, clip, 0, 6);

    // Every plane in a buffer of its own, rows 40 bytes apart beyond theirs;
    // the output's gaps hold a pattern that must stay.
    constexpr int kGap = 40;
    // Heights and widths per plane in samples; for 33x20 4:2:0 the chroma planes are 17x10.
    const int heights[3] = {f.height, clip.ch, clip.ch}, widths[3] = {f.width, clip.cw, clip.cw};
    auto planes = [&](std::vector<uint8_t> (&buffers)[3], uint8_t fill) {
        QuorvanePicture p{};
        for (int i = 0; i < 3; ++i) {
            // Each stride is the row's bytes plus kGap. Luma gets 33*2 + 40 = 106 bytes and each
            // chroma plane 17*2 + 40 = 74.
            p.stride[i] = widths[i] * 2 + kGap;
            buffers[i].assign(size_t(p.stride[i]) * size_t(heights[i]), fill);
            p.data[i] = buffers[i].data();
        }
        return p;
    };
    std::vector<uint8_t> in[3], out[3];
    const QuorvanePicture input = planes(in, 0);
    // The output starts filled with 0xA5, so any write beyond a row's samples shows up in check.
    QuorvanePicture output = planes(out, 0xA5);
    int received = 0;
    // Copies each gapped output row into the packed layout, checks that every gap byte is still
    // 0xA5, and compares the result with the reference frame at the index received so far.
    auto check = [&] {
        std::vector<uint8_t> got(clip.Bytes());
        const QuorvanePicture to = clip.Packed(got.data());
        for (int i = 0; i < 3; ++i)
            for (int y = 0; y < heights[i]; ++y) {
                const uint8_t* row = output.data[i] + y * output.stride[i];
                std::memcpy(to.data[i] + y * to.stride[i], row, size_t(widths[i]) * 2);
                // An ASSERT here returns only from the lambda, so the comparison below still runs
                // for this frame.
                for (int g = 0; g < kGap; ++g) ASSERT_EQ(row[widths[i] * 2 + g], 0xA5) << "plane " << i << " row " << y;
            }
        EXPECT_EQ(got, reference[size_t(received)]) << received;
        ++received;
    };
    for (int n = 0; n < 6; ++n) {
        const QuorvanePicture from = clip.Packed(clip.frames[size_t(n)].data());
        // The same gapped input buffers are overwritten for every frame, so matching output shows
        // the library had taken what it needed from each sent picture.
        for (int i = 0; i < 3; ++i)
            for (int y = 0; y < heights[i]; ++y)
                std::memcpy(input.data[i] + y * input.stride[i], from.data[i] + y * from.stride[i], size_t(widths[i]) * 2);
        // With radius 2 each send here must succeed. Ready frames are drained below before the
        // next send, so QUORVANE_EAGAIN from send never arises.
        ASSERT_EQ(quorvane_send_picture(gapped.ctx, &input), 0);
        // The frames ready so far, then (after the end) the rest.
        for (int rc; (rc = quorvane_receive_picture(gapped.ctx, &output)) != QUORVANE_EAGAIN;) {
            ASSERT_EQ(rc, 0);
            check();
        }
    }
    ASSERT_EQ(quorvane_send_picture(gapped.ctx, nullptr), 0);
    for (int rc; (rc = quorvane_receive_picture(gapped.ctx, &output)) != QUORVANE_EOF;) {
        ASSERT_EQ(rc, 0);
        check();
    }
    // Every frame must arrive exactly once across both drain loops.
    EXPECT_EQ(received, 6);
}

TEST(LibraryApi, StreamingProtocol) {
    const QuorvaneFormat f = Format(16, 16, QUORVANE_CHROMA_420, 8);
    Clip clip(f, 5);
    Context c;
    const QuorvaneSettings s = Radius(2);
    ASSERT_EQ(quorvane_open(&c.ctx, &f, &s, 1), 0);
    std::vector<uint8_t> frame(clip.Bytes());
    QuorvanePicture out = clip.Packed(frame.data());
    QuorvanePicture in[5];
    for (int n = 0; n < 5; ++n) in[n] = clip.Packed(clip.frames[size_t(n)].data());

    // Nothing has been sent yet, so there is nothing to receive.
    EXPECT_EQ(quorvane_receive_picture(c.ctx, &out), QUORVANE_EAGAIN);
    // With radius 2, frame 0's window spans frames 0..2.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(quorvane_send_picture(c.ctx, &in[n]), 0) << n;
    // Frame 0 has its window, but waits for frame 1's (frames up to 3): the
    // two are filtered in one call.
    EXPECT_EQ(quorvane_receive_picture(c.ctx, &out), QUORVANE_EAGAIN);
    EXPECT_EQ(quorvane_send_picture(c.ctx, &in[3]), 0);
    // Frames 0 and 1 are ready: they are taken before more goes in.
    EXPECT_EQ(quorvane_send_picture(c.ctx, &in[4]), QUORVANE_EAGAIN);
    EXPECT_EQ(quorvane_receive_picture(c.ctx, &out), 0);
    EXPECT_EQ(quorvane_receive_picture(c.ctx, &out), 0);
    // Both ready frames have been taken, so a send is accepted again.
    EXPECT_EQ(quorvane_receive_picture(c.ctx, &out), QUORVANE_EAGAIN);
    EXPECT_EQ(quorvane_send_picture(c.ctx, &in[4]), 0);
    // A random-access call in the middle of a stream is refused.
    EXPECT_EQ(quorvane_filter_frames(c.ctx, 0, 1, 5, FromClip, &clip, &out), QUORVANE_EMODE);
    EXPECT_EQ(quorvane_send_picture(c.ctx, nullptr), 0);
    // After the end marker, pictures are refused; another null is accepted.
    EXPECT_EQ(quorvane_send_picture(c.ctx, &in[0]), QUORVANE_EENDED);
    EXPECT_EQ(quorvane_send_picture(c.ctx, nullptr), 0);
    // At the end, frames 2 and 3 in one call, then frame 4 alone.
    for (int n = 2; n < 5; ++n) EXPECT_EQ(quorvane_receive_picture(c.ctx, &out), 0) << n;
    EXPECT_EQ(quorvane_receive_picture(c.ctx, &out), QUORVANE_EOF);
    // QUORVANE_EOF repeats on every later receive.
    EXPECT_EQ(quorvane_receive_picture(c.ctx, &out), QUORVANE_EOF);

    // A flush starts a new stream; an empty one ends at once.
    EXPECT_EQ(quorvane_flush(c.ctx), 0);
    EXPECT_EQ(quorvane_send_picture(c.ctx, nullptr), 0);
    EXPECT_EQ(quorvane_receive_picture(c.ctx, &out), QUORVANE_EOF);

    // Bad pictures and pointers.
    EXPECT_EQ(quorvane_flush(c.ctx), 0);
    QuorvanePicture bad = in[0];
    // A missing Cr plane pointer is refused.
    bad.data[2] = nullptr;
    EXPECT_EQ(quorvane_send_picture(c.ctx, &bad), QUORVANE_EPICTURE);
    bad = in[0];
    // A luma stride of 15 is below the 16-byte row of a 16-wide 8-bit picture.
    bad.stride[0] = 15;
    EXPECT_EQ(quorvane_send_picture(c.ctx, &bad), QUORVANE_EPICTURE);
    // A null context or a null output picture is refused with QUORVANE_EINVAL.
    EXPECT_EQ(quorvane_send_picture(nullptr, &in[0]), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_receive_picture(c.ctx, nullptr), QUORVANE_EINVAL);
}

TEST(LibraryApi, RandomAccessErrors) {
    const QuorvaneFormat f = Format(16, 16, QUORVANE_CHROMA_420, 8);
    Clip clip(f, 5);
    Context c;
    const QuorvaneSettings s = Radius(1);
    ASSERT_EQ(quorvane_open(&c.ctx, &f, &s, 1), 0);
    std::vector<uint8_t> frame(clip.Bytes());
    QuorvanePicture out[2] = {clip.Packed(frame.data()), clip.Packed(frame.data())};
    // Rejected ranges: first below 0, first + count past the 5 frames (4 + 2), and a count of 0.
    EXPECT_EQ(quorvane_filter_frames(c.ctx, -1, 1, 5, FromClip, &clip, out), QUORVANE_EFRAME);
    EXPECT_EQ(quorvane_filter_frames(c.ctx, 4, 2, 5, FromClip, &clip, out), QUORVANE_EFRAME);
    EXPECT_EQ(quorvane_filter_frames(c.ctx, 0, 0, 5, FromClip, &clip, out), QUORVANE_EFRAME);
    // Without a source callback there is nothing to read from.
    EXPECT_EQ(quorvane_filter_frames(c.ctx, 0, 1, 5, nullptr, &clip, out), QUORVANE_EINVAL);
    // A clip longer than the source has: the window of frame 4 of 6 reaches
    // frame 5, which the source lacks.
    EXPECT_EQ(quorvane_filter_frames(c.ctx, 4, 1, 6, FromClip, &clip, out), QUORVANE_ESOURCE);
    // The context goes on: frames whose windows the source holds.
    EXPECT_EQ(quorvane_filter_frames(c.ctx, 2, 1, 5, FromClip, &clip, out), 0);
    // Streaming needs a flush after random access.
    EXPECT_EQ(quorvane_send_picture(c.ctx, out), QUORVANE_EMODE);
    EXPECT_EQ(quorvane_flush(c.ctx), 0);
    // After the flush, the same picture that QUORVANE_EMODE refused is accepted.
    EXPECT_EQ(quorvane_send_picture(c.ctx, out), 0);
}

TEST(LibraryApi, CloseClearsThePointer) {
    const QuorvaneFormat f = Format(16, 16, QUORVANE_CHROMA_420, 8);
    QuorvaneContext* ctx = nullptr;
    // Null settings and 0 threads are accepted by open.
    ASSERT_EQ(quorvane_open(&ctx, &f, nullptr, 0), 0);
    ASSERT_NE(ctx, nullptr);
    quorvane_close(&ctx);
    EXPECT_EQ(ctx, nullptr);
    // Closing an already-null pointer, and passing a null address, must be accepted without
    // effect.
    quorvane_close(&ctx);
    quorvane_close(nullptr);
}

TEST(LibraryApi, ContextsOnSeveralThreadsGiveTheSameBytes) {
    const QuorvaneFormat f = Format(48, 32, QUORVANE_CHROMA_420, 8);
    Clip clip(f, 10);
    const QuorvaneSettings s = Radius(3);
    Context one;
    ASSERT_EQ(quorvane_open(&one.ctx, &f, &s, 1), 0);
    const Frames reference = Random(one.ctx, clip, 0, 10);
    constexpr int kThreads = 4;
    // Storage is allocated before the threads start, and each thread writes only its own entry, so
    // no locking is needed.
    std::vector<Frames> got(kThreads, Frames(10));
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Context c;
            // Each thread its own context (of two threads), its own order.
            if (quorvane_open(&c.ctx, &f, &s, 2) != 0) {
                failures[size_t(t)] = 1;
                return;
            }
            // Each thread reads through its own copy of the clip, so the callback's opaque pointer
            // is not shared between threads.
            Clip mine = clip;
            for (int i = 0; i < 10; ++i) {
                // Because 3 and 10 share no factor, each thread visits all ten frames once. For t
                // = 1 the order is 7, 0, 3, 6, 9, 2, 5, 8, 1, 4.
                const int n = (3 * i + 7 * t) % 10;   // every frame, in an order of the thread's
                std::vector<uint8_t> frame(mine.Bytes());
                const QuorvanePicture out = mine.Packed(frame.data());
                // Any non-zero return marks the thread failed; the bytes are still stored and
                // compared below.
                if (quorvane_filter_frames(c.ctx, n, 1, 10, FromClip, &mine, &out) != 0) failures[size_t(t)] = 1;
                got[size_t(t)][size_t(n)] = std::move(frame);
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[size_t(t)], 0) << t;
        EXPECT_TRUE(got[size_t(t)] == reference) << t;
    }
}

TEST(LibraryApi, VersionLevelAndFingerprint) {
    char version[32];
    // The version text must be the three version macros joined by dots.
    std::snprintf(version, sizeof version, "%d.%d.%d", QUORVANE_VERSION_MAJOR, QUORVANE_VERSION_MINOR,
                  QUORVANE_VERSION_PATCH);
    EXPECT_STREQ(quorvane_version(), version);
    EXPECT_EQ(quorvane_version_number(), unsigned(QUORVANE_VERSION));
    // A null context asks for the library-wide kernel level, which must be positive.
    const int level = quorvane_kernel_level(nullptr);
    ASSERT_GT(level, 0);
    const std::string rcp = quorvane_reciprocal_fingerprint();
    ASSERT_EQ(rcp.size(), 64u);
    char text[QUORVANE_FINGERPRINT_SIZE];
    // The returned length must equal the written text's length, so the text ends within the
    // buffer.
    const int length = quorvane_output_fingerprint(nullptr, text, sizeof text);
    EXPECT_EQ(length, int(std::strlen(text)));
    char expected[QUORVANE_FINGERPRINT_SIZE];
    // The expected text is "k", then 1 for level 1 and 2 for any higher level, a dash, and the
    // first 16 characters of the reciprocal fingerprint.
    std::snprintf(expected, sizeof expected, "k%d-%.16s", level == 1 ? 1 : 2, rcp.c_str());
    EXPECT_STREQ(text, expected);

    // The cap lowers the level of contexts opened after it; 0 turns the
    // kernels off.
    const QuorvaneFormat f = Format(16, 16, QUORVANE_CHROMA_420, 8);
    // The cap is library-wide. Restoring it with -1 at the end is needed so later contexts in the
    // same process get the uncapped level again.
    quorvane_set_level_cap(1);
    Context c;
    ASSERT_EQ(quorvane_open(&c.ctx, &f, nullptr, 1), 0);
    EXPECT_EQ(quorvane_kernel_level(c.ctx), 1);
    quorvane_output_fingerprint(c.ctx, text, sizeof text);
    EXPECT_EQ(std::string(text).substr(0, 3), "k1-");
    quorvane_set_level_cap(0);
    QuorvaneContext* none = nullptr;
    // Under a cap of 0, open fails with QUORVANE_ENOKERNELS and leaves the pointer null.
    EXPECT_EQ(quorvane_open(&none, &f, nullptr, 1), QUORVANE_ENOKERNELS);
    quorvane_set_level_cap(-1);
    // After -1 lifts the cap, the library-wide level returns to the value read before the cap was
    // set.
    EXPECT_EQ(quorvane_kernel_level(nullptr), level);
}

// The presets and auto's table are the tool's (docs/strength.md): the
// preset sets only the controls it covers.
TEST(LibraryApi, StrengthsAreTheToolsChoices) {
    const struct {
        int strength;
        int w3dy, w3dc;
    } presets[] = {
        {QUORVANE_STRENGTH_LIGHT, 8, 12}, {QUORVANE_STRENGTH_MEDIUM, 16, 30}, {QUORVANE_STRENGTH_STRONG, 28, 60}};
    for (const auto& p : presets) {
        SCOPED_TRACE(p.strength);
        QuorvaneSettings s;
        quorvane_default_settings(&s);
        s.gain_y = 7;
        // A preset sets radius, w3dy, w3dc and anime, and must leave gain_y at the 7 set above.
        ASSERT_EQ(quorvane_strength_settings(&s, p.strength), 0);
        EXPECT_EQ(s.radius, 3);
        EXPECT_EQ(s.w3dy, p.w3dy);
        EXPECT_EQ(s.w3dc, p.w3dc);
        EXPECT_EQ(s.anime, 1);
        EXPECT_EQ(s.gain_y, 7);
        Context c;
        const QuorvaneFormat f = Format(16, 16, QUORVANE_CHROMA_420, 8);
        // Every preset's settings must be accepted by open.
        EXPECT_EQ(quorvane_open(&c.ctx, &f, &s, 1), 0);
    }

    // Auto: each row holds from halfway to the row before to halfway to the
    // next; the chroma follows the mean of Cb's and Cr's, Y's where either
    // is missing.
    const struct {
        QuorvaneNoise noise;
        int w3dy, w3dc;
    } cases[] = {
        {{0, 0, 0}, 4, 8},        {{0.74, 0.74, 0.74}, 4, 8}, {{0.75, 0.75, 0.75}, 8, 12},
        {{3, 3, 3}, 24, 40},      {{3, 1, 1.5}, 24, 12},      {{5.4, 5, 5}, 40, 60},
        {{40, 40, 40}, 64, 120},  {{2, -1, -1}, 16, 30},      {{2, 5, -1}, 16, 30},
        {{-1, -1, -1}, 4, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.noise.y << " " << c.noise.cb << " " << c.noise.cr);
        QuorvaneSettings s;
        quorvane_default_settings(&s);
        ASSERT_EQ(quorvane_auto_settings(&c.noise, &s), 0);
        EXPECT_EQ(s.radius, 3);
        EXPECT_EQ(s.w3dy, c.w3dy);
        EXPECT_EQ(s.w3dc, c.w3dc);
        EXPECT_EQ(s.anime, 1);
    }

    // With motion, the tool's choice: the luma strength drops for moving
    // (from 0.25) and fast (from 3) footage; an unmeasured figure is still.
    const struct {
        double motion;
        int w3dy;
    } moving[] = {{-1, 24}, {0.2, 24}, {0.25, 16}, {2.9, 16}, {3, 12}, {1e300, 12}};
    for (const auto& c : moving) {
        QuorvaneSettings s;
        quorvane_default_settings(&s);
        const QuorvaneNoise noise{3, 3, 3};
        ASSERT_EQ(quorvane_auto_settings_motion(&noise, c.motion, &s), 0);
        EXPECT_EQ(s.w3dy, c.w3dy) << c.motion;
        // Motion changes only w3dy; w3dc stays at the value for noise 3.
        EXPECT_EQ(s.w3dc, 40);
        EXPECT_EQ(s.radius, 3);
    }
}

// Pairs of frames of a textured picture with noise of sigma 3: still, the
// pairs differ by their noise alone; panned by two samples a frame, they
// read as fast footage.
TEST(LibraryApi, MeasuresMotionFromPairs) {
    const QuorvaneFormat f = Format(96, 64, QUORVANE_CHROMA_420, 8);
    // A clip of zero frames serves only for its buffer size and plane layout.
    const Clip shape(f, 0);
    std::mt19937 random(9);
    std::normal_distribution<double> gauss(0.0, 3.0);
    for (int pan : {0, 2}) {
        // Every buffer starts at 128, so the chroma planes are flat and only luma carries texture.
        std::vector<std::vector<uint8_t>> frames(4, std::vector<uint8_t>(shape.Bytes(), 128));
        std::vector<QuorvanePicture> pictures;
        for (size_t t = 0; t < frames.size(); ++t) {
            const QuorvanePicture p = shape.Packed(frames[t].data());
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                    // u shifts the texture by pan samples per frame; with pan 0 the frames differ
                    // only by noise.
                    const int u = x + pan * int(t);
                    const double v = 100 + 40 * std::sin(u * 0.7) * std::cos(y * 0.9) + 20 * ((u / 3 + y / 2) % 2);
                    p.data[0][y * p.stride[0] + x] = uint8_t(std::clamp(std::lround(v + gauss(random)), 0L, 255L));
                }
            pictures.push_back(p);
        }
        double motion = -1;
        // The known noise level of 3 is passed in. The bounds checked below are the motion
        // thresholds of the auto table above.
        ASSERT_EQ(quorvane_measure_motion(&f, pictures.data(), 4, 3.0, &motion), 0);
        if (pan == 0)
            EXPECT_LT(motion, 0.25);
        else
            EXPECT_GE(motion, 3.0);
    }
}

// Gaussian noise of sigma 3 (8-bit units) on shading, with a strongly
// textured stripe down the right third of every plane, at 8 and 10 bits,
// progressive and interlaced; 4:0:0 has no chroma figures.
TEST(LibraryApi, MeasuresNoiseWithinFifteenPercent) {
    const QuorvaneFormat formats[] = {
        Format(160, 120, QUORVANE_CHROMA_420, 8), Format(160, 120, QUORVANE_CHROMA_422, 10),
        Format(160, 120, QUORVANE_CHROMA_420, 8, QUORVANE_TOP_FIRST), Format(160, 120, QUORVANE_CHROMA_400, 8)};
    for (const QuorvaneFormat& f : formats) {
        SCOPED_TRACE(testing::Message() << f.chroma << " " << f.bit_depth << " " << f.field_order);
        const Clip shape(f, 0);
        const int scale = 1 << (f.bit_depth - 8), top = (1 << f.bit_depth) - 1;
        std::mt19937 random(5);
        std::normal_distribution<double> gauss(0.0, 3.0);
        std::vector<std::vector<uint8_t>> frames(3, std::vector<uint8_t>(shape.Bytes()));
        std::vector<QuorvanePicture> pictures;
        for (auto& frame : frames) {
            const QuorvanePicture p = shape.Packed(frame.data());
            // A 4:0:0 picture has only the luma plane to fill.
            for (int plane = 0; plane < (shape.cw ? 3 : 1); ++plane) {
                const int w = plane ? shape.cw : f.width, h = plane ? shape.ch : f.height;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        double v = (plane ? 110 : 50) + 0.4 * x + 0.3 * y;
                        // The stripe covers columns where 3x >= 2w; for w = 160 it starts at x =
                        // 107. A checkerboard of 0 or 60 is added there.
                        if (3 * x >= 2 * w) v += ((x / 2 + y / 3) % 2) * 60;
                        // Noise is scaled along with the signal, so it stays sigma 3 in 8-bit
                        // units at any depth.
                        const int sample = std::clamp(int(std::lround((v + gauss(random)) * scale)), 0, top);
                        uint8_t* at = p.data[plane] + y * p.stride[plane] + x * shape.bytesPerSample;
                        if (shape.bytesPerSample == 1) {
                            *at = uint8_t(sample);
                        } else {
                            const uint16_t word = uint16_t(sample);
                            std::memcpy(at, &word, 2);
                        }
                    }
            }
            pictures.push_back(p);
        }
        QuorvaneNoise noise{};
        ASSERT_EQ(quorvane_measure_noise(&f, pictures.data(), int(pictures.size()), &noise), 0);
        // 0.45 is 15 percent of 3.
        EXPECT_NEAR(noise.y, 3.0, 0.45);
        if (f.chroma == QUORVANE_CHROMA_400) {
            // For 4:0:0 the chroma figures are negative, the form that auto settings treat as
            // missing.
            EXPECT_LT(noise.cb, 0);
            EXPECT_LT(noise.cr, 0);
        } else {
            EXPECT_NEAR(noise.cb, 3.0, 0.45);
            EXPECT_NEAR(noise.cr, 3.0, 0.45);
        }
    }
}

TEST(LibraryApi, StrengthAndMeterRefuseBadArguments) {
    QuorvaneSettings s;
    quorvane_default_settings(&s);
    const QuorvaneSettings before = s;
    for (int strength : {0, 4, -1}) EXPECT_EQ(quorvane_strength_settings(&s, strength), QUORVANE_EINVAL);
    // Refused calls must leave the settings byte for byte unchanged.
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(quorvane_strength_settings(nullptr, QUORVANE_STRENGTH_LIGHT), QUORVANE_EINVAL);

    QuorvaneNoise noise{3, 3, 3};
    EXPECT_EQ(quorvane_auto_settings(nullptr, &s), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_auto_settings(&noise, nullptr), QUORVANE_EINVAL);
    // A NaN figure is refused like a null pointer.
    noise.cb = std::nan("");
    EXPECT_EQ(quorvane_auto_settings(&noise, &s), QUORVANE_EINVAL);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);

    const QuorvaneFormat f = Format(32, 32, QUORVANE_CHROMA_420, 8);
    Clip clip(f, 1);
    QuorvanePicture picture = clip.Packed(clip.frames[0].data());
    QuorvaneNoise out{};
    EXPECT_EQ(quorvane_measure_noise(nullptr, &picture, 1, &out), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_measure_noise(&f, nullptr, 1, &out), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_measure_noise(&f, &picture, 0, &out), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_measure_noise(&f, &picture, 1, nullptr), QUORVANE_EINVAL);
    // The format is checked before the pictures: width 0 gives QUORVANE_EWIDTH and bit depth 17
    // gives QUORVANE_EBITDEPTH.
    const QuorvaneFormat wide = Format(0, 32, QUORVANE_CHROMA_420, 8);
    EXPECT_EQ(quorvane_measure_noise(&wide, &picture, 1, &out), QUORVANE_EWIDTH);
    const QuorvaneFormat deep = Format(32, 32, QUORVANE_CHROMA_420, 17);
    EXPECT_EQ(quorvane_measure_noise(&deep, &picture, 1, &out), QUORVANE_EBITDEPTH);
    QuorvanePicture narrow = picture;
    // A Cr stride of 15 is below the 16-byte chroma row of a 32-wide 4:2:0 picture.
    narrow.stride[2] = 15;
    EXPECT_EQ(quorvane_measure_noise(&f, &narrow, 1, &out), QUORVANE_EPICTURE);
    QuorvanePicture missing = picture;
    missing.data[1] = nullptr;
    EXPECT_EQ(quorvane_measure_noise(&f, &missing, 1, &out), QUORVANE_EPICTURE);

    const QuorvanePicture pair[2] = {picture, picture};
    double motion = 0;
    EXPECT_EQ(quorvane_measure_motion(nullptr, pair, 2, 1, &motion), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_measure_motion(&f, nullptr, 2, 1, &motion), QUORVANE_EINVAL);
    // Fewer than two pictures gives no pair to compare.
    EXPECT_EQ(quorvane_measure_motion(&f, pair, 1, 1, &motion), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_measure_motion(&f, pair, 2, std::nan(""), &motion), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_measure_motion(&f, pair, 2, 1, nullptr), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_measure_motion(&wide, pair, 2, 1, &motion), QUORVANE_EWIDTH);
    QuorvanePicture noLuma[2] = {picture, picture};
    noLuma[1].data[0] = nullptr;
    // Only the second picture lacks luma, so each picture in the array is checked, not just the
    // first.
    EXPECT_EQ(quorvane_measure_motion(&f, noLuma, 2, 1, &motion), QUORVANE_EPICTURE);
    EXPECT_EQ(quorvane_measure_motion(&f, pair, 2, 1, &motion), 0);
    // Two identical pictures must measure exactly zero motion.
    EXPECT_EQ(motion, 0);
    const QuorvaneNoise three{3, 3, 3};
    EXPECT_EQ(quorvane_auto_settings_motion(&three, std::nan(""), &s), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_auto_settings_motion(nullptr, 0, &s), QUORVANE_EINVAL);
    EXPECT_EQ(quorvane_auto_settings_motion(&three, 0, nullptr), QUORVANE_EINVAL);
}

}  // namespace
