/* libquorvane: the Quorvane temporal video denoiser as a library.
 *
 * A caller describes its video once (QuorvaneFormat), chooses the filter's
 * controls (QuorvaneSettings, filled by quorvane_default_settings first) and
 * opens a context. Pictures then go in and come out in one of two ways:
 *
 *  - streaming, for pipelines: quorvane_send_picture copies each picture in,
 *    in display order; quorvane_receive_picture gives the filtered pictures
 *    back in the same order as soon as the frames they depend on are in;
 *    a null picture sent ends the stream and lets the last ones out.
 *  - random access, for frameservers and editors: quorvane_filter_frames
 *    filters frame n (or a run of consecutive frames) of a clip of known
 *    length, asking the caller's source function for the input pictures of
 *    the frames the temporal window needs.
 *
 * Both give each frame the same bytes, which depend only on the frames
 * n - radius .. n + radius of the clip (those inside it), the format and
 * the settings: not on the number of threads, on the order frames are asked
 * in, or on which of the two ways is used.
 *
 * Threads: a context is used by one thread at a time. Several threads may
 * filter different frames of one clip at once, each through a context of
 * its own (contexts share nothing but the process-wide kernel level cap).
 * A context splits each call across `threads` threads of its own.
 *
 * Errors are negative return codes (QUORVANE_E*); quorvane_strerror names
 * them. No function prints, exits or lets an exception out.
 *
 * The header is C99 and C++ alike. */
#ifndef QUORVANE_QUORVANE_H
#define QUORVANE_QUORVANE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(QUORVANE_BUILDING_DLL)
#define QUORVANE_API __declspec(dllexport)
#elif defined(__GNUC__)
#define QUORVANE_API __attribute__((visibility("default")))
#else
#define QUORVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ---------------------------------------------------------- */

#define QUORVANE_VERSION_MAJOR 0
#define QUORVANE_VERSION_MINOR 1
#define QUORVANE_VERSION_PATCH 0
/* One number that orders versions: major << 16 | minor << 8 | patch. */
#define QUORVANE_VERSION_NUMBER(major, minor, patch) (((major) << 16) | ((minor) << 8) | (patch))
/* The version this header belongs to, as one number. */
#define QUORVANE_VERSION \
    QUORVANE_VERSION_NUMBER(QUORVANE_VERSION_MAJOR, QUORVANE_VERSION_MINOR, QUORVANE_VERSION_PATCH)

/* The library's version as text, "0.1.0": that of the library loaded, which
 * may be newer than the header a program was built with. */
QUORVANE_API const char *quorvane_version(void);
/* The library's version as QUORVANE_VERSION_NUMBER gives it. */
QUORVANE_API unsigned quorvane_version_number(void);

/* ---- Error codes ------------------------------------------------------ */

/* Returned by quorvane_receive_picture: it needs more input first. */
#define QUORVANE_EAGAIN (-1)
/* Returned by quorvane_receive_picture: every picture of the stream is out. */
#define QUORVANE_EOF (-2)
/* A null pointer where an object was needed, or an argument out of range. */
#define QUORVANE_EINVAL (-3)
/* Memory for the context or a picture could not be had. */
#define QUORVANE_ENOMEM (-4)
/* The processor has no usable SSE, or quorvane_set_level_cap(0) turned the
 * kernels off: the filter cannot run. */
#define QUORVANE_ENOKERNELS (-5)
/* quorvane_send_picture after the stream was ended (by a null picture). */
#define QUORVANE_EENDED (-6)
/* The source function of quorvane_filter_frames returned an error (or no
 * picture) for a frame the window needed. */
#define QUORVANE_ESOURCE (-7)
/* Frame numbers outside the clip: first < 0, count < 1, or
 * first + count > frame_count. */
#define QUORVANE_EFRAME (-8)
/* A picture with a null plane, or a stride smaller than its row. */
#define QUORVANE_EPICTURE (-9)
/* A fault inside the library; the context should be closed. */
#define QUORVANE_EINTERNAL (-10)
/* A random-access call on a context in the middle of a stream, or the other
 * way round (quorvane_flush ends either). */
#define QUORVANE_EMODE (-11)

/* quorvane_open refuses a format field out of range with the field's code. */
#define QUORVANE_EWIDTH (-20)       /* width not 1..QUORVANE_MAX_SIDE */
#define QUORVANE_EHEIGHT (-21)      /* height not 1..QUORVANE_MAX_SIDE */
#define QUORVANE_ECHROMA (-22)      /* chroma not a QUORVANE_CHROMA_* value */
#define QUORVANE_EBITDEPTH (-23)    /* bit_depth not 8..16 */
#define QUORVANE_EFULLRANGE (-24)   /* full_range not 0 or 1 */
#define QUORVANE_EFIELDORDER (-25)  /* field_order not a QUORVANE_* field order */
#define QUORVANE_ETHREADS (-26)     /* threads below 0 */

/* quorvane_open refuses a setting out of its range (see QuorvaneSettings)
 * with the setting's code. */
#define QUORVANE_ERADIUS (-30)
#define QUORVANE_EW3DY (-31)
#define QUORVANE_EW3DC (-32)
#define QUORVANE_EGAIN_Y (-33)
#define QUORVANE_EOFS_Y (-34)
#define QUORVANE_EGAIN_CB (-35)
#define QUORVANE_EGAIN_CR (-36)
#define QUORVANE_EHUE (-37)
#define QUORVANE_EGAMMA (-38)
#define QUORVANE_EANIME (-39)

/* A short English sentence for any code above ("frame width out of
 * range ..."); "success" for 0, "unknown error" for other values. The text
 * is static. */
QUORVANE_API const char *quorvane_strerror(int code);

/* ---- Settings --------------------------------------------------------- */

/* The filter's controls. Fill with quorvane_default_settings, then change
 * the fields wanted: a caller built against a later header with more
 * fields keeps working. Ranges and defaults (quorvane_settings_range gives
 * them at run time; the plug-in's trackbars stop w3dy and w3dc at 20, and
 * values up to 20 mean the same here as there):
 *   radius   1..3,     default 1: frames used on each side of a frame
 *   w3dy     0..128,   default 8: luma denoising strength
 *   w3dc     0..240,   default 8: chroma denoising strength
 *   gain_y   -50..50,  default 0: luma gain, 0.5 % per step
 *   ofs_y    -50..50,  default 0: luma offset, 16/4096 of the luma range per step
 *   gain_cb  -100..100, default 0: Cb gain, 0.5 % per step
 *   gain_cr  -100..100, default 0: Cr gain, 0.5 % per step
 *   hue      -50..50,  default 0: hue rotation, about 0.32 degree per step
 *   gamma    -30..30,  default 0: chroma gamma
 *   anime    0..1,     default 0: anime mode, a wider first pass and coring
 *                                 in the high bands */
typedef struct QuorvaneSettings {
    int radius;
    int w3dy;
    int w3dc;
    int gain_y;
    int ofs_y;
    int gain_cb;
    int gain_cr;
    int hue;
    int gamma;
    int anime;
} QuorvaneSettings;

/* Fills s with the defaults. */
QUORVANE_API void quorvane_default_settings(QuorvaneSettings *s);
/* Fills minimum and maximum (either may be null) with each field's range. */
QUORVANE_API void quorvane_settings_range(QuorvaneSettings *minimum, QuorvaneSettings *maximum);

/* ---- Format and pictures ---------------------------------------------- */

/* The largest width and height a context takes. */
#define QUORVANE_MAX_SIDE 8192

/* Chroma layouts: no chroma planes, halved in both directions, halved
 * across, full. A subsampled plane of an odd size rounds up. */
#define QUORVANE_CHROMA_400 0
#define QUORVANE_CHROMA_420 1
#define QUORVANE_CHROMA_422 2
#define QUORVANE_CHROMA_444 3

/* Field order. Interlaced video (either order) keeps its two fields apart
 * in the luma transform and, in 4:2:0, takes each chroma row as one field's
 * row; the two orders give the same bytes. */
#define QUORVANE_PROGRESSIVE 0
#define QUORVANE_TOP_FIRST 1
#define QUORVANE_BOTTOM_FIRST 2

/* What the pictures of a context are. */
typedef struct QuorvaneFormat {
    int width;        /* luma samples per row, 1..QUORVANE_MAX_SIDE */
    int height;       /* luma rows, 1..QUORVANE_MAX_SIDE */
    int chroma;       /* QUORVANE_CHROMA_400, _420, _422 or _444 */
    int bit_depth;    /* 8..16: 8-bit samples are bytes, deeper ones native-endian
                         16-bit words holding 0..2^bit_depth - 1 */
    int full_range;   /* 0: video range (luma 16..235, chroma 16..240 at 8 bits,
                         scaled by 2^(bit_depth - 8)); 1: full range */
    int field_order;  /* QUORVANE_PROGRESSIVE, _TOP_FIRST or _BOTTOM_FIRST */
} QuorvaneFormat;

/* One picture's planes: Y, Cb, Cr (only Y for 4:0:0). stride is the distance
 * in bytes from one row to the next; it may exceed the row's bytes. Samples
 * read in beyond the range of the bit depth are clamped. */
typedef struct QuorvanePicture {
    uint8_t *data[3];
    ptrdiff_t stride[3];
} QuorvanePicture;

/* ---- Contexts --------------------------------------------------------- */

typedef struct QuorvaneContext QuorvaneContext;

/* Opens a context for pictures of *format filtered with *settings, splitting
 * each call across `threads` threads (0: one per core; at most 16 are used).
 * On success returns 0 and sets *ctx; otherwise returns a negative code
 * (QUORVANE_EWIDTH .. QUORVANE_EANIME for the field out of range,
 * QUORVANE_ENOMEM, QUORVANE_ENOKERNELS, QUORVANE_EINVAL for a null pointer)
 * and sets *ctx to null. settings may be null for the defaults. */
QUORVANE_API int quorvane_open(QuorvaneContext **ctx, const QuorvaneFormat *format,
                               const QuorvaneSettings *settings, int threads);

/* Closes *ctx (null is allowed) and sets *ctx to null. */
QUORVANE_API void quorvane_close(QuorvaneContext **ctx);

/* Forgets every picture the context holds: the stream in progress (its
 * pictures not yet received are dropped) and the frames cached for random
 * access. Call it before a new stream, before random access to another clip,
 * or when the pictures of the clip changed. Returns 0, or QUORVANE_EINVAL
 * for a null ctx. */
QUORVANE_API int quorvane_flush(QuorvaneContext *ctx);

/* ---- Streaming -------------------------------------------------------- */

/* Copies the next picture of the stream in (the caller may reuse its
 * buffers on return). A null `in` ends the stream: the pictures still held
 * can then be received. Returns 0, QUORVANE_EENDED after the end,
 * QUORVANE_EAGAIN while two filtered pictures are ready and must be
 * received first (so a context holds at most 2 x radius + 3 pictures),
 * QUORVANE_EPICTURE, QUORVANE_ENOMEM or QUORVANE_EMODE. */
QUORVANE_API int quorvane_send_picture(QuorvaneContext *ctx, const QuorvanePicture *in);

/* Writes the next filtered picture of the stream into the caller's planes
 * (*out describes them, in the context's format) and returns 0. Returns
 * QUORVANE_EAGAIN while it needs more input (the frames after the next one
 * that its window takes), QUORVANE_EOF once every picture of an ended stream
 * is out, or another negative code (QUORVANE_ENOMEM: the context's pictures
 * are taken at its first frame). Pictures are filtered two per step, which
 * share one pass over their window (as quorvane_filter_frames does for a
 * run): pictures n and n + 1 come out once picture n + 1 + radius is in, or
 * the stream has ended (the last one alone when their number is odd). */
QUORVANE_API int quorvane_receive_picture(QuorvaneContext *ctx, QuorvanePicture *out);

/* ---- Random access ---------------------------------------------------- */

/* The caller's source of input pictures for quorvane_filter_frames: fills
 * *picture with the planes of clip frame k (0 <= k < frame_count) and
 * returns 0, or returns nonzero if it cannot. The planes need stay valid
 * only until the source is called again or quorvane_filter_frames returns;
 * they are read, never written. A source must give the same picture for k
 * every time while the context works on one clip (quorvane_flush otherwise). */
typedef int (*QuorvaneSourceFunction)(void *opaque, int k, QuorvanePicture *picture);

/* Filters frames first .. first + count - 1 of a clip of frame_count
 * frames into out[0 .. count - 1], asking source for the frames their
 * windows need (each at most once per call, and none that the context
 * still holds from the call before). Consecutive frames are filtered two
 * per step where they can share one pass over their window, which is
 * faster than a call per frame with the same bytes; a frameserver asks for
 * one frame at a time (count 1). Returns 0, QUORVANE_EFRAME,
 * QUORVANE_ESOURCE, QUORVANE_EPICTURE, QUORVANE_EMODE, QUORVANE_ENOMEM (the
 * context's pictures are taken at its first frame) or QUORVANE_EINVAL;
 * on an error the contents of out are unspecified.
 *
 * frame_count may be larger than the frames known so far (INT_MAX for a
 * stream still being read): it matters only to frames whose window reaches
 * past the clip's end. */
QUORVANE_API int quorvane_filter_frames(QuorvaneContext *ctx, int first, int count, int frame_count,
                                        QuorvaneSourceFunction source, void *opaque,
                                        const QuorvanePicture *out);

/* ---- Noise meter and strengths ---------------------------------------- */

/* Named presets, for quorvane_strength_settings: each is the choice of
 * quorvane_auto_settings for noise of sigma 1, 2 and 4 on every plane. */
#define QUORVANE_STRENGTH_LIGHT 1
#define QUORVANE_STRENGTH_MEDIUM 2
#define QUORVANE_STRENGTH_STRONG 3

/* Sets the controls a preset covers (radius, w3dy, w3dc and anime) in *s to
 * the preset's values, leaving the other fields as they are; fill s with
 * quorvane_default_settings first. Returns 0, or QUORVANE_EINVAL for a null
 * s or an unknown strength. */
QUORVANE_API int quorvane_strength_settings(QuorvaneSettings *s, int strength);

/* The noise of each plane, as a standard deviation in 8-bit units of the
 * input's range (a 10-bit sample counts a quarter of a unit), so one figure
 * means the same at every bit depth. A negative value stands for a plane
 * that is absent (Cb and Cr of 4:0:0) or too small to measure. */
typedef struct QuorvaneNoise {
    double y;
    double cb;
    double cr;
} QuorvaneNoise;

/* Measures the noise of pictures[0 .. count - 1] of *format, a sample of
 * the clip's frames the caller chose (the tool takes every third of the
 * first 30 frames). The estimate rests on the flattest blocks of each plane,
 * so shading, texture and edges hardly move it; interlaced formats are
 * measured field by field and as whole frames, the lower reading counting. Returns 0 and fills *noise, or a format field's
 * code (as quorvane_open), QUORVANE_EPICTURE, QUORVANE_ENOMEM, or
 * QUORVANE_EINVAL for a null pointer or count < 1. */
QUORVANE_API int quorvane_measure_noise(const QuorvaneFormat *format, const QuorvanePicture *pictures, int count,
                                        QuorvaneNoise *noise);

/* Sets the controls chosen for a measured noise in *s, as the tool's
 * `--strength auto` does for still footage (the same table; see
 * quorvane_auto_settings_motion for footage that moves): radius 3, w3dy and
 * anime from sigma Y, w3dc from the mean of Cb's and Cr's (Y's when either
 * is negative), reaching past the plug-in's range for strong noise. The
 * other fields are left as they are. Returns 0, or QUORVANE_EINVAL for a null pointer or a
 * sigma that is not a number. */
QUORVANE_API int quorvane_auto_settings(const QuorvaneNoise *noise, QuorvaneSettings *s);

/* How much a clip moves against its noise, from pairs of consecutive frames:
 * pictures[2k] and pictures[2k + 1] for k = 0 .. count / 2 - 1 (the tool
 * pairs each frame it measures the noise of with the frame after it). The
 * luma of each pair is differenced in blocks of 8 x 8; the median block's
 * mean squared difference, less the 2 sigma_y^2 that the noise of both
 * frames explains, as a multiple of it (sigma_y from quorvane_measure_noise;
 * below 0.5 it counts as 0.5), is *motion: about 0 for still footage, more
 * the further it moves. Returns 0, or a format field's code (as
 * quorvane_open), QUORVANE_EPICTURE, QUORVANE_ENOMEM, or QUORVANE_EINVAL for
 * a null pointer, count < 2 or a sigma_y that is not a number. */
QUORVANE_API int quorvane_measure_motion(const QuorvaneFormat *format, const QuorvanePicture *pictures, int count,
                                         double sigma_y, double *motion);

/* As quorvane_auto_settings, for footage of the given motion
 * (quorvane_measure_motion; negative for not measured, as still): the tool's
 * `--strength auto` choice. Footage that moves gets a lower w3dy. Returns 0,
 * or QUORVANE_EINVAL for a null pointer or a figure that is not a number. */
QUORVANE_API int quorvane_auto_settings_motion(const QuorvaneNoise *noise, double motion, QuorvaneSettings *s);

/* ---- Kernels and output fingerprint ----------------------------------- */

/* Caps the kernel level of the contexts opened after the call, for every
 * thread of the process (the QUORVANE_SIMD environment variable is the other
 * cap): 0 turns the kernels off (quorvane_open then refuses), 1 runs the SSE
 * kernels, 2 the SSE3 ones, 3 (x86-64) the AVX2 ones; a negative level
 * removes the cap. Levels 2 and 3 give the same bytes; level 1 rounds the
 * luma output to nearest where 2 truncates, so values may differ by one. */
QUORVANE_API void quorvane_set_level_cap(int level);

/* The kernel level ctx runs at; with a null ctx, the level a context
 * opened now would run at (0: none). */
QUORVANE_API int quorvane_kernel_level(const QuorvaneContext *ctx);

/* The SHA-256, as 64 lowercase hex digits, of the processor's SSE reciprocal
 * estimate (rcpps) on 1 + k/4096, k = 0 .. 4095, stored as little-endian
 * floats: the filtered bytes depend on it, and processors of different
 * makers differ. An empty string without SSE. The text is static. */
QUORVANE_API const char *quorvane_reciprocal_fingerprint(void);

/* What decides the bytes of ctx's output (with a null ctx, of a context
 * opened now) besides the input and the settings: "k<variant>-<first 16
 * digits of the reciprocal fingerprint>", where variant is 1 for kernel
 * level 1 and 2 for levels 2 and 3 ("k0" when no kernels run). Two runs with
 * equal fingerprints give equal bytes. Writes at most size bytes, the
 * terminating zero included, into buffer and returns the length of the
 * whole text (QUORVANE_FINGERPRINT_SIZE - 1 at most), or QUORVANE_EINVAL. */
#define QUORVANE_FINGERPRINT_SIZE 24
QUORVANE_API int quorvane_output_fingerprint(const QuorvaneContext *ctx, char *buffer, size_t size);

/* About the memory in bytes one context takes for pictures of *format
 * (working memory, every thread's scratch and its pictures), for a caller
 * that decides how many contexts to run side by side; 0 for a format
 * quorvane_open would refuse. */
QUORVANE_API uint64_t quorvane_context_bytes(const QuorvaneFormat *format);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANE_QUORVANE_H */
