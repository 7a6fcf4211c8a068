/* Denoises raw planar video with libquorvane's streaming calls.
 *
 *   denoise WIDTH HEIGHT CHROMA BITS [options] IN OUT
 *
 * CHROMA is 420, 422, 444 or 400; BITS 8 to 16 (samples above 8 bits are
 * 16-bit words in the machine's order). IN and OUT are files of frames one
 * after the other, each frame its planes Y, Cb, Cr packed without gaps; "-"
 * is the standard input or output. Options: --interlaced (top field first),
 * --full-range, --radius N, --w3dy N, --w3dc N, --threads N.
 *
 * Build against an installed library:
 *   cc -std=c99 denoise.c $(pkg-config --cflags --libs quorvane) -o denoise */
#include <quorvane/quorvane.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int usage(void) {
    fprintf(stderr, "usage: denoise WIDTH HEIGHT 420|422|444|400 BITS [--interlaced] [--full-range] "
                    "[--radius N] [--w3dy N] [--w3dc N] [--threads N] IN OUT\n");
    return 2;
}

/* Points the picture's planes into one packed frame of *bytes bytes (with
 * a null frame, only the size). */
static void packed_planes(const QuorvaneFormat *f, uint8_t *frame, QuorvanePicture *p, size_t *bytes) {
    const size_t sample = f->bit_depth > 8 ? 2 : 1;
    const size_t cw = f->chroma == QUORVANE_CHROMA_444 ? (size_t)f->width
                      : f->chroma == QUORVANE_CHROMA_400 ? 0 : (size_t)(f->width + 1) / 2;
    const size_t ch = f->chroma == QUORVANE_CHROMA_420 ? (size_t)(f->height + 1) / 2
                      : f->chroma == QUORVANE_CHROMA_400 ? 0 : (size_t)f->height;
    const size_t luma = (size_t)f->width * (size_t)f->height * sample;
    memset(p, 0, sizeof *p);
    *bytes = luma + 2 * cw * ch * sample;
    if (!frame) return;
    p->data[0] = frame;
    p->stride[0] = (ptrdiff_t)((size_t)f->width * sample);
    if (cw > 0) {
        p->data[1] = frame + luma;
        p->data[2] = frame + luma + cw * ch * sample;
        p->stride[1] = p->stride[2] = (ptrdiff_t)(cw * sample);
    }
}

static int fail(const char *what, int code) {
    fprintf(stderr, "denoise: %s: %s\n", what, quorvane_strerror(code));
    return 1;
}

int main(int argc, char **argv) {
    QuorvaneFormat format;
    QuorvaneSettings settings;
    QuorvaneContext *ctx = NULL;
    QuorvanePicture in_picture, out_picture;
    const char *paths[2] = {NULL, NULL};
    int threads = 0, npaths = 0, i, rc, status = 0;
    size_t bytes;
    uint8_t *in_frame, *out_frame;
    FILE *in, *out;
    long written = 0;

    if (argc < 7) return usage();
    memset(&format, 0, sizeof format);
    format.width = atoi(argv[1]);
    format.height = atoi(argv[2]);
    format.chroma = !strcmp(argv[3], "420")   ? QUORVANE_CHROMA_420
                    : !strcmp(argv[3], "422") ? QUORVANE_CHROMA_422
                    : !strcmp(argv[3], "444") ? QUORVANE_CHROMA_444
                    : !strcmp(argv[3], "400") ? QUORVANE_CHROMA_400
                                              : -1;
    format.bit_depth = atoi(argv[4]);
    format.field_order = QUORVANE_PROGRESSIVE;
    quorvane_default_settings(&settings);
    for (i = 5; i < argc; ++i) {
        if (!strcmp(argv[i], "--interlaced")) format.field_order = QUORVANE_TOP_FIRST;
        else if (!strcmp(argv[i], "--full-range")) format.full_range = 1;
        else if (!strcmp(argv[i], "--radius") && i + 1 < argc) settings.radius = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--w3dy") && i + 1 < argc) settings.w3dy = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--w3dc") && i + 1 < argc) settings.w3dc = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--threads") && i + 1 < argc) threads = atoi(argv[++i]);
        else if (npaths < 2 && (argv[i][0] != '-' || !strcmp(argv[i], "-"))) paths[npaths++] = argv[i];
        else return usage();
    }
    if (npaths != 2) return usage();

    rc = quorvane_open(&ctx, &format, &settings, threads);
    if (rc < 0) return fail("cannot open the filter", rc);

    packed_planes(&format, NULL, &in_picture, &bytes);
    in_frame = malloc(bytes);
    out_frame = malloc(bytes);
    in = !strcmp(paths[0], "-") ? stdin : fopen(paths[0], "rb");
    out = !strcmp(paths[1], "-") ? stdout : fopen(paths[1], "wb");
    if (!in_frame || !out_frame || !in || !out) {
        fprintf(stderr, "denoise: cannot open the files or allocate the frames\n");
        return 1;
    }
    packed_planes(&format, in_frame, &in_picture, &bytes);
    packed_planes(&format, out_frame, &out_picture, &bytes);

    /* Send each frame, taking out whatever is ready whenever the context
     * asks for that first; a short read ends the stream. */
    for (;;) {
        const int have = fread(in_frame, 1, bytes, in) == bytes;
        for (;;) {
            rc = quorvane_send_picture(ctx, have ? &in_picture : NULL);
            if (rc != QUORVANE_EAGAIN) break;
            rc = quorvane_receive_picture(ctx, &out_picture);
            if (rc < 0) break;
            if (fwrite(out_frame, 1, bytes, out) != bytes) rc = QUORVANE_EINVAL;
            ++written;
        }
        if (rc < 0) {
            status = fail("cannot filter", rc);
            break;
        }
        if (!have) break;
    }
    /* The frames still held come out after the end. */
    while (status == 0 && (rc = quorvane_receive_picture(ctx, &out_picture)) != QUORVANE_EOF) {
        if (rc == QUORVANE_EAGAIN) continue;
        if (rc < 0) {
            status = fail("cannot filter", rc);
            break;
        }
        if (fwrite(out_frame, 1, bytes, out) != bytes) {
            fprintf(stderr, "denoise: cannot write %s\n", paths[1]);
            status = 1;
            break;
        }
        ++written;
    }
    if (status == 0) fprintf(stderr, "denoise: %ld frames\n", written);

    quorvane_close(&ctx);
    free(in_frame);
    free(out_frame);
    if (in != stdin) fclose(in);
    if (out != stdout && fclose(out) != 0) status = 1;
    return status;
}
