/* A C program built against the public header alone: converts argv[1] into a
 * fresh temporary folder and checks the result. */
#define _POSIX_C_SOURCE 200809L
#include <posterink.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Widens two paths, calls PosterInk once and maps the outcome to an exit code: 0 for success, 1
   for a failed allocation or conversion, 2 for a wrong argument count or no temporary folder. The
   output and its folder are removed before the result is judged. */
static wchar_t* widen(const char* s) {
    size_t n = strlen(s);
    wchar_t* w = malloc((n + 1) * sizeof *w);
    size_t i;
    if (w == NULL) return NULL;
    /* The inclusive bound copies the terminator too, and the cast through unsigned char keeps
       bytes above 0x7F from widening to negative values. */
    for (i = 0; i <= n; ++i) w[i] = (wchar_t)(unsigned char)s[i];
    return w;
}

int main(int argc, char** argv) {
    const char* tmp = getenv("TMPDIR");
    char dir[512];
    char out[600];
    wchar_t* win;
    wchar_t* wout;
    int result;
    snprintf(dir, sizeof dir, "%s/posterink-c-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (argc != 2 || mkdtemp(dir) == NULL) return 2;
    snprintf(out, sizeof out, "%s/out.bmp", dir);
    win = widen(argv[1]);
    wout = widen(out);
    result = (win && wout) ? PosterInk(win, wout) : -1;
    free(win);
    free(wout);
    remove(out);
    rmdir(dir);
    if (result != POSTERINK_SUCCESS) {
        fprintf(stderr, "PosterInk returned %d\n", result);
        return 1;
    }
    return 0;
}
