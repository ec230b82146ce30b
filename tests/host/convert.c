/* A host program as Windows hosts are written: it loads posterink.dll by name,
 * looks PosterInk up and converts argv[1] into argv[2]. It prints
 * "result N" with what PosterInk returned; "-" for an argument passes a null
 * path. Exit status 0 once the call was made, 3 when the DLL or the function
 * cannot be found. The same source builds on POSIX systems with dlopen, so
 * that both builds can be run on the same cases. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <locale.h>
#include <stdlib.h>
#endif

typedef int (*posterink_fn)(const wchar_t* input, const wchar_t* output);

static const wchar_t* path_argument(const wchar_t* arg) {
    return wcscmp(arg, L"-") == 0 ? NULL : arg;
}

static int convert(posterink_fn posterink, const wchar_t* input, const wchar_t* output) {
    int result;
    fflush(stdout);
    result = posterink(path_argument(input), path_argument(output));
    fflush(stderr);
    printf("result %d\n", result);
    return 0;
}

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    HMODULE library;
    FARPROC found;
    posterink_fn posterink;
    if (argc != 3) {
        fprintf(stderr, "usage: posterink_host INPUT OUTPUT\n");
        return 2;
    }
    library = LoadLibraryW(L"posterink.dll");
    if (library == NULL) {
        fprintf(stderr, "cannot load posterink.dll (error %lu)\n", GetLastError());
        return 3;
    }
    found = GetProcAddress(library, "PosterInk");
    if (found == NULL) {
        fprintf(stderr, "posterink.dll has no PosterInk\n");
        return 3;
    }
    /* Through a plain function pointer: ISO C has no cast from FARPROC's
     * function type to another that all compilers accept silently. */
    memcpy(&posterink, &found, sizeof posterink);
    return convert(posterink, argv[1], argv[2]);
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
    void* library;
    void* found;
    posterink_fn posterink;
    wchar_t* input;
    wchar_t* output;
    int status;
    if (argc != 3) {
        fprintf(stderr, "usage: posterink_host INPUT OUTPUT\n");
        return 2;
    }
    setlocale(LC_CTYPE, "");
    library = dlopen("libposterink.so.1", RTLD_NOW);
    found = library != NULL ? dlsym(library, "PosterInk") : NULL;
    if (found == NULL) {
        fprintf(stderr, "cannot find PosterInk in libposterink.so.1\n");
        return 3;
    }
    memcpy(&posterink, &found, sizeof posterink);
    input = widen(argv[1]);
    output = widen(argv[2]);
    status = input != NULL && output != NULL ? convert(posterink, input, output) : 2;
    free(input);
    free(output);
    return status;
}
#endif
