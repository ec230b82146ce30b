/* A program built against an installed PosterInk: converts INPUT into OUTPUT
 * through the public header and the installed shared library, then renders a
 * small picture in memory. */
#include <posterink.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* File names here are ASCII, which widens byte for byte. */
static wchar_t* widen(const char* s) {
    size_t n = strlen(s);
    wchar_t* w = malloc((n + 1) * sizeof *w);
    size_t i;
    if (w == NULL) return NULL;
    for (i = 0; i <= n; ++i) w[i] = (wchar_t)(unsigned char)s[i];
    return w;
}

int main(int argc, char** argv) {
    wchar_t* input;
    wchar_t* output;
    int result;
    if (argc != 3) {
        fprintf(stderr, "usage: posterink_consumer INPUT.bmp OUTPUT.bmp\n");
        return 2;
    }
    input = widen(argv[1]);
    output = widen(argv[2]);
    result = (input && output) ? PosterInk(input, output) : -1;
    free(input);
    free(output);
    printf("PosterInk returned %d\n", result);
    if (result != POSTERINK_SUCCESS) return 1;
    /* The in-memory API of the same library, on a picture of four pixels. */
    {
        const uint8_t grey[4] = {0, 80, 160, 240};
        uint8_t poster[4];
        posterink_error error;
        const posterink_status status = posterink_render(
            grey, 2, 2, 2, POSTERINK_LAYOUT_GRAY, poster, 2, POSTERINK_LAYOUT_GRAY, NULL, NULL,
            &error);
        printf("posterink %s, API level %d: %s\n", posterink_version(), posterink_api_level(),
               posterink_status_string(status));
        return status == POSTERINK_OK ? 0 : 1;
    }
}
