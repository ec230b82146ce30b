/* A host program as Windows hosts are written: it loads the library by name
 * (load_library.h), looks PosterInk up and converts argv[1] into argv[2]. It
 * prints "result N" with what PosterInk returned; "-" for an argument passes a
 * null path. Exit status 0 once the call was made, 3 when the library or the
 * function cannot be found. The same source builds on POSIX systems, so that
 * both builds can be run on the same cases. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "load_library.h"

#ifndef _WIN32
#include <locale.h>
#endif

typedef int (*posterink_fn)(const wchar_t* input, const wchar_t* output);

static const wchar_t* path_argument(const wchar_t* arg) {
    return wcscmp(arg, L"-") == 0 ? NULL : arg;
}

static int convert(const wchar_t* input, const wchar_t* output) {
    posterink_fn posterink;
    int result;
    if (!posterink_function("PosterInk", &posterink, sizeof posterink)) return 3;
    fflush(stdout);
    result = posterink(path_argument(input), path_argument(output));
    fflush(stderr);
    printf("result %d\n", result);
    return 0;
}

#ifdef _WIN32
/* Wide arguments, as Windows passes them: every name arrives whole. */
int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: posterink_host INPUT OUTPUT\n");
        return 2;
    }
    return convert(argv[1], argv[2]);
}
#else
static wchar_t* widen(const char* s) {
    size_t n = mbstowcs(NULL, s, 0);
    wchar_t* w;
    if (n == (size_t)-1) return NULL;
    w = malloc((n + 1) * sizeof *w);
    if (w != NULL) mbstowcs(w, s, n + 1);
    return w;
}

int main(int argc, char** argv) {
    wchar_t* input;
    wchar_t* output;
    int status;
    if (argc != 3) {
        fprintf(stderr, "usage: posterink_host INPUT OUTPUT\n");
        return 2;
    }
    setlocale(LC_CTYPE, "");
    input = widen(argv[1]);
    output = widen(argv[2]);
    status = input != NULL && output != NULL ? convert(input, output) : 2;
    free(input);
    free(output);
    return status;
}
#endif
