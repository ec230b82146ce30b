/* The conversion as its formulas read: every neighbour's spatial and colour
   weight from an exp of its own, the other stages as plain loops, compiled
   at -O2 without fast-math. It writes the library's bytes (the tests compare
   them) and is the baseline of the speed figures, not a second
   implementation to use. */
#include "literal_posterink.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The window is 2 * 3 + 1 = 7 pixels a side. The threshold is compared with a gradient already cut
   to a whole number, and the amount is taken off after the levels are applied. */
enum {
    kRadius = 3,
    kLevels = 8,
    kThreshold = 100,
    kAmount = 80
};
static const double kSigmaSpace = 3.0;
static const double kSigmaColour = 30.0;

/* Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
   The casts come before the shifts because a byte of 128 or more shifted by 24 would overflow int. */
static uint32_t read_u32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void write_u32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

static int clamp_byte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

/* Returns the rows in file order, padding included, in a buffer the caller frees. Every failure
   returns NULL with the file closed, though the sizes may already be set by then. */
static unsigned char* load(const char* path, int* width, int* height, int* stride) {
    unsigned char header[54];
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    if (fread(header, 1, sizeof header, f) != sizeof header || header[0] != 'B' ||
        header[1] != 'M' || header[28] != 24 || header[29] != 0 || read_u32(header + 30) != 0) {
        fclose(f);
        return NULL;
    }
    *width = (int)read_u32(header + 18);
    *height = (int)read_u32(header + 22);
    /* A negative height, as in a top-down bitmap, is refused here. The upper limit also keeps 3 *
       width + 3 within int. */
    if (*width <= 0 || *height <= 0 || *width > 65535 || *height > 65535) {
        fclose(f);
        return NULL;
    }
    *stride = (3 * *width + 3) & ~3;
    /* Rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16. The product
       is formed in size_t because it can pass 32 bits. */
    const size_t size = (size_t)*height * (size_t)*stride;
    unsigned char* pixels = malloc(size);
    if (pixels == NULL || fseek(f, (long)read_u32(header + 10), SEEK_SET) != 0 ||
        fread(pixels, 1, size, f) != size) {
        free(pixels);
        fclose(f);
        return NULL;
    }
    fclose(f);
    return pixels;
}

static int save(const char* path, int width, int height, int stride, const unsigned char* pixels) {
    /* The bytes not set below stay zero, among them the compression field at 30, which load
       requires to be zero. */
    unsigned char header[54] = {'B', 'M'};
    const uint32_t size = (uint32_t)height * (uint32_t)stride;
    write_u32(header + 2, 54 + size);
    write_u32(header + 10, 54);
    write_u32(header + 14, 40);
    write_u32(header + 18, (uint32_t)width);
    write_u32(header + 22, (uint32_t)height);
    header[26] = 1;
    header[28] = 24;
    write_u32(header + 34, size);
    FILE* f = fopen(path, "wb");
    if (f == NULL) return 0;
    const int whole = fwrite(header, 1, sizeof header, f) == sizeof header &&
                      fwrite(pixels, 1, size, f) == size;
    /* fclose comes first so that the file is closed even after a short write, and so that an error
       in flushing buffered data counts as a failure. */
    return fclose(f) == 0 && whole;
}

/* The smoothed picture, its padding zero. */
static unsigned char* smooth(const unsigned char* src, int width, int height, int stride) {
    unsigned char* out = calloc((size_t)height * (size_t)stride, 1);
    if (out == NULL) return NULL;
    /* These are the divisors 2 * sigma^2: 18 for distance and 1800 for colour. */
    const double d = kSigmaSpace * kSigmaSpace * 2.0;
    const double e = kSigmaColour * kSigmaColour * 2.0;
    /* The spatial weights' sum, in the formula's order, for their normalisation. */
    double sum = 0.0;
    for (int i = -kRadius; i <= kRadius; ++i) {
        for (int j = -kRadius; j <= kRadius; ++j) sum += exp((double)(-(i * i + j * j)) / d);
    }
    const double inv_sum = 1.0 / sum;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* c = src + (size_t)y * stride + 3 * (size_t)x;
            double w_sum = 0.0, acc_r = 0.0, acc_g = 0.0, acc_b = 0.0;
            for (int dy = -kRadius; dy <= kRadius; ++dy) {
                /* Neighbours outside the picture are left out, not mirrored. Since w_sum gathers
                   only the weights used, a corner pixel is still a true average, over 4 x 4
                   neighbours in a large enough picture. */
                if (y + dy < 0 || y + dy >= height) continue;
                for (int dx = -kRadius; dx <= kRadius; ++dx) {
                    if (x + dx < 0 || x + dx >= width) continue;
                    const unsigned char* p = src + (size_t)(y + dy) * stride + 3 * (size_t)(x + dx);
                    const int db = p[0] - c[0], dg = p[1] - c[1], dr = p[2] - c[2];
                    /* At most 3 * 255^2 = 195075. A difference of 10 in each channel gives 300 and
                       a factor exp(-300 / 1800), about 0.85; 60 in each gives 10800 and about
                       0.0025, so strong edges survive. */
                    const int dist2 = db * db + dg * dg + dr * dr;
                    const double spatial = exp((double)(-(dy * dy + dx * dx)) / d) * inv_sum;
                    const double w = spatial * exp((double)(-dist2) / e);
                    w_sum += w;
                    acc_r += (double)p[2] * w;
                    acc_g += (double)p[1] * w;
                    acc_b += (double)p[0] * w;
                }
            }
            unsigned char* o = out + (size_t)y * stride + 3 * (size_t)x;
            if (w_sum > 1e-8) {
                const double inv = 1.0 / w_sum;
                /* Adding 0.5 before the cast rounds to nearest: 127.4 gives 127 and 127.5 gives
                   128. */
                o[0] = (unsigned char)clamp_byte((int)(inv * acc_b + 0.5));
                o[1] = (unsigned char)clamp_byte((int)(inv * acc_g + 0.5));
                o[2] = (unsigned char)clamp_byte((int)(inv * acc_r + 0.5));
            } else {
                memcpy(o, c, 3);
            }
        }
    }
    return out;
}

/* Marks where the Sobel gradient of the source's luma exceeds the threshold,
   grown by a 3 x 3 square; 0 without memory. */
static unsigned char* edges(const unsigned char* src, int width, int height, int stride) {
    /* The three planes hold one byte a pixel without row padding, so they are indexed by width,
       not stride. */
    const size_t n = (size_t)width * (size_t)height;
    unsigned char* luma = malloc(n);
    unsigned char* mask = calloc(n, 1);
    unsigned char* grown = calloc(n, 1);
    if (luma == NULL || mask == NULL || grown == NULL) {
        free(luma);
        free(mask);
        free(grown);
        return NULL;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = src + (size_t)y * stride + 3 * (size_t)x;
            /* The weights add up to 1000, so white stays 255. The division truncates: pure red
               gives 76245 / 1000 = 76. */
            luma[(size_t)y * width + x] = (unsigned char)((299 * p[2] + 587 * p[1] + 114 * p[0]) / 1000);
        }
    }
    /* The outermost rows and columns lack a full 3 x 3 neighbourhood and keep calloc's zero; only
       the growing step can mark them. */
    for (int y = 1; y < height - 1; ++y) {
        const unsigned char* t = luma + (size_t)(y - 1) * width;
        const unsigned char* m = luma + (size_t)y * width;
        const unsigned char* u = luma + (size_t)(y + 1) * width;
        for (int x = 1; x < width - 1; ++x) {
            const int gx = (t[x + 1] + 2 * m[x + 1] + u[x + 1]) - (t[x - 1] + 2 * m[x - 1] + u[x - 1]);
            const int gy = (u[x - 1] + 2 * u[x] + u[x + 1]) - (t[x - 1] + 2 * t[x] + t[x + 1]);
            /* The root is truncated before the comparison, so 100.9 does not count as above 100. A
               straight vertical edge with a luma step of 25 gives 4 * 25 = 100 and stays unmarked;
               a step of 26 gives 104 and is marked. */
            const int magnitude = (int)sqrt((double)(gx * gx + gy * gy));
            mask[(size_t)y * width + x] = magnitude > kThreshold ? 255 : 0;
        }
    }
    /* The result goes to a second plane: growing in place would let fresh marks spread on to later
       pixels. */
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int found = 0;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int ny = y + dy, nx = x + dx;
                    /* The range checks must precede the lookup, which they keep inside the mask. */
                    found = ny >= 0 && ny < height && nx >= 0 && nx < width &&
                            mask[(size_t)ny * width + nx] != 0;
                }
            }
            grown[(size_t)y * width + x] = found ? 255 : 0;
        }
    }
    free(luma);
    free(mask);
    return grown;
}

/* Smooths, finds edges on the untouched source, then quantises and darkens the smoothed copy in
   place before saving it. Both buffers are freed on every path. */
int literal_posterink(const char* input_path, const char* output_path) {
    int width = 0, height = 0, stride = 0;
    unsigned char* src = load(input_path, &width, &height, &stride);
    if (src == NULL) return 1;
    unsigned char* out = smooth(src, width, height, stride);
    /* Passing a failed smoothing on as a NULL mask lets the one test below cover both stages. */
    unsigned char* mask = out == NULL ? NULL : edges(src, width, height, stride);
    if (mask == NULL) {
        free(out);
        free(src);
        return 1;
    }
    const int step = 256 / kLevels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = out + (size_t)y * stride + 3 * (size_t)x;
            const int marked = mask[(size_t)y * width + x] != 0;
            for (int k = 0; k < 3; ++k) {
                /* Each value moves to the middle of its band of 32: 100 gives 3 * 32 + 16 = 112,
                   and 255 gives 240. */
                const int level = clamp_byte(p[k] / step * step + step / 2);
                /* Outlines darken the level, not the smoothed value: 112 becomes 32, while 16
                   would fall to -64 and is held at 0. */
                p[k] = (unsigned char)(marked ? clamp_byte(level - kAmount) : level);
            }
        }
    }
    const int saved = save(output_path, width, height, stride, out);
    free(mask);
    free(out);
    free(src);
    return saved ? 999 : 1;
}
