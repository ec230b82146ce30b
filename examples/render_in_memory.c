#include <posterink.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* One line that redraws itself whenever the percentage done changes. */
static int show_progress(void* user, double fraction) {
    int* shown = user;
    const int percent = (int)(fraction * 100);
    if (percent != *shown) {
        *shown = percent;
        fprintf(stderr, "\rrendering %3d%%", percent);
        if (percent == 100) fputc('\n', stderr);
    }
    return 0; /* anything else would cancel the render */
}

int main(void) {
    const int32_t width = 640, height = 480;
    const ptrdiff_t stride = 4 * (ptrdiff_t)width; /* RGBA, top row first */
    uint8_t* picture = malloc((size_t)stride * height);
    uint8_t* poster = malloc((size_t)stride * height);
    posterink_look look;
    posterink_options options;
    posterink_error error;
    posterink_status status;
    int shown = -1;
    int32_t x, y;
    if (picture == NULL || poster == NULL) {
        fputs("no memory for the pictures\n", stderr);
        free(picture);
        free(poster);
        return 1;
    }
    /* A picture made here: an evening sky over a dark hill, opaque. */
    for (y = 0; y < height; ++y) {
        for (x = 0; x < width; ++x) {
            uint8_t* p = picture + y * stride + 4 * x;
            const int32_t dx = x - width / 2, dy = y - height;
            const int hill = dx * dx + dy * dy < 300 * 300;
            p[0] = (uint8_t)(hill ? 40 : 255 - y / 3);
            p[1] = (uint8_t)(hill ? 60 + x % 7 : 120 + y / 5);
            p[2] = (uint8_t)(hill ? 30 : 90 + (x * y) % 50);
            p[3] = 255;
        }
    }

    printf("PosterInk %s, API level %d\n", posterink_version(), posterink_api_level());
    /* The bold style with six levels, on every core (threads 0). */
    posterink_look_default(&look);
    status = posterink_look_from_style(&look, "bold", &error);
    if (status == POSTERINK_OK) status = posterink_look_set(&look, "levels", 6, &error);
    posterink_options_default(&options);
    options.progress = show_progress;
    options.progress_user = &shown;
    if (status == POSTERINK_OK) {
        status = posterink_render(picture, width, height, stride, POSTERINK_LAYOUT_RGBA, poster,
                                  stride, POSTERINK_LAYOUT_RGBA, &look, &options, &error);
    }

    switch (status) {
        case POSTERINK_OK:
            printf("poster of %d x %d ready; its top left pixel is #%02x%02x%02x\n", (int)width,
                   (int)height, poster[0], poster[1], poster[2]);
            break;
        case POSTERINK_INVALID_ARGUMENT: /* a fault of this program's */
            fprintf(stderr, "a wrong argument: %s\n", error.message);
            break;
        case POSTERINK_OUT_OF_MEMORY: /* the poster is zeros: try a smaller picture */
            fprintf(stderr, "not enough memory: %s\n", error.message);
            break;
        case POSTERINK_CANCELLED: /* only if show_progress had said so */
            fprintf(stderr, "stopped before the end\n");
            break;
        default: /* POSTERINK_IO_ERROR, which rendering in memory never gives */
            fprintf(stderr, "%s: %s\n", posterink_status_string(status), error.message);
            break;
    }
    free(picture);
    free(poster);
    return status == POSTERINK_OK ? 0 : 1;
}
