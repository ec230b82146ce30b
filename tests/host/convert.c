/* A host program as Windows hosts are written: it loads the library by name
 * (load_library.h), looks PosterInk up and converts argv[1] into argv[2]. It
 * prints "result N" with what PosterInk returned; "-" for an argument passes a
 * null path, and "\uXXXX" in one stands for the code unit XXXX (hexadecimal),
 * so that a case can pass a name no command line carries as text, such as one
 * holding a lone surrogate. Exit status 0 once the call was made, 3 when the
 * library or the function cannot be found. The same source builds on POSIX
 * systems, so that both builds can be run on the same cases. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "load_library.h"

#ifndef _WIN32
#include <locale.h>
#endif

typedef int (*posterink_fn)(const wchar_t* input, const wchar_t* output);

static int hex_digit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

/* The argument with each "\uXXXX" made the one code unit it names, in place
 * (the result is never longer). */
static const wchar_t* path_argument(wchar_t* arg) {
    wchar_t* out = arg;
    const wchar_t* in = arg;
    if (wcscmp(arg, L"-") == 0) return NULL;
    while (*in != L'\0') {
        int value = 0;
        int digits = 0;
        if (in[0] == L'\\' && in[1] == L'u') {
            while (digits < 4 && hex_digit(in[2 + digits]) >= 0) {
                value = 16 * value + hex_digit(in[2 + digits]);
                ++digits;
            }
        }
        if (digits == 4) {
            *out++ = (wchar_t)value;
            in += 6;
        } else {
            *out++ = *in++;
        }
    }
    *out = L'\0';
    return arg;
}

static int convert(wchar_t* input, wchar_t* output) {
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
