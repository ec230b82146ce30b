/* A host of the in-memory API, loading the library by name (load_library.h):
 * renders the pixel block of a 24-bit bottom-up BMP in BGR layout with a
 * style and a thread count, and writes the poster's pixel block, stored as
 * the file stores it, to OUTPUT. For the "classic" style those are the bytes
 * PosterInk writes after its 54-byte header. Prints the status's name; exit
 * status 0 when the poster was written. */
#include <posterink.h>
#include <stdio.h>
#include <stdlib.h>

#include "load_library.h"

typedef void (*look_init_fn)(posterink_look*, size_t);
typedef posterink_status (*look_from_style_fn)(posterink_look*, const char*, posterink_error*);
typedef void (*options_init_fn)(posterink_options*, size_t);
typedef posterink_status (*render_fn)(const void*, int32_t, int32_t, ptrdiff_t, posterink_layout,
                                      void*, ptrdiff_t, posterink_layout, const posterink_look*,
                                      const posterink_options*, posterink_error*);
typedef const char* (*status_string_fn)(posterink_status);

static long read_le32(const unsigned char* at) {
    return (long)((unsigned long)at[0] | ((unsigned long)at[1] << 8) |
                  ((unsigned long)at[2] << 16) | ((unsigned long)at[3] << 24));
}

/* The whole file in a new block, or NULL. */
static unsigned char* read_whole(const char* path, long* size) {
    FILE* in = fopen(path, "rb");
    unsigned char* bytes = NULL;
    if (in != NULL && fseek(in, 0, SEEK_END) == 0 && (*size = ftell(in)) > 0 &&
        fseek(in, 0, SEEK_SET) == 0 && (bytes = malloc((size_t)*size)) != NULL &&
        fread(bytes, 1, (size_t)*size, in) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
    if (in != NULL) fclose(in);
    return bytes;
}

int main(int argc, char** argv) {
    look_init_fn look_init;
    look_from_style_fn look_from_style;
    options_init_fn options_init;
    render_fn render;
    status_string_fn status_string;
    posterink_look look;
    posterink_options options;
    posterink_error error;
    posterink_status status;
    unsigned char* file;
    unsigned char* poster;
    long size = 0, width, height, offset, stride;
    FILE* out;
    int written;
    if (argc != 5) {
        fprintf(stderr, "usage: posterink_render_host STYLE THREADS INPUT.bmp OUTPUT\n");
        return 2;
    }
    if (!posterink_function("posterink_look_init", &look_init, sizeof look_init) ||
        !posterink_function("posterink_look_from_style", &look_from_style,
                            sizeof look_from_style) ||
        !posterink_function("posterink_options_init", &options_init, sizeof options_init) ||
        !posterink_function("posterink_render", &render, sizeof render) ||
        !posterink_function("posterink_status_string", &status_string, sizeof status_string)) {
        return 3;
    }
    file = read_whole(argv[3], &size);
    if (file == NULL || size < 54) {
        fprintf(stderr, "cannot read %s\n", argv[3]);
        free(file);
        return 1;
    }
    offset = read_le32(file + 10);
    width = read_le32(file + 18);
    height = read_le32(file + 22);
    stride = (3 * width + 3) / 4 * 4;
    if (width <= 0 || height <= 0 || offset < 0 || offset + height * stride > size) {
        fprintf(stderr, "%s is not a 24-bit bottom-up BMP\n", argv[3]);
        free(file);
        return 1;
    }
    poster = calloc((size_t)(height * stride), 1);
    look_init(&look, sizeof look);
    options_init(&options, sizeof options);
    options.threads = atoi(argv[2]);
    status = look_from_style(&look, argv[1], &error);
    /* Bottom-up, as the file stores it: the top row is the last one. */
    if (status == POSTERINK_OK && poster != NULL) {
        status = render(file + offset + (height - 1) * stride, (int32_t)width, (int32_t)height,
                        -stride, POSTERINK_LAYOUT_BGR, poster + (height - 1) * stride, -stride,
                        POSTERINK_LAYOUT_BGR, &look, &options, &error);
    }
    printf("%s\n", status_string(status));
    written = 0;
    if (status == POSTERINK_OK && (out = fopen(argv[4], "wb")) != NULL) {
        written = fwrite(poster, 1, (size_t)(height * stride), out) == (size_t)(height * stride);
        written = fclose(out) == 0 && written;
    } else if (status != POSTERINK_OK) {
        fprintf(stderr, "%s\n", error.message);
    }
    free(file);
    free(poster);
    return written ? 0 : 1;
}
