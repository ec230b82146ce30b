/*
 * PosterInk: turns a 24-bit uncompressed BMP picture into a flat-colour,
 * ink-outlined rendering of the same size and format.
 *
 *     int result = PosterInk(L"photo.bmp", L"poster.bmp");
 *
 * The picture is smoothed with an edge-preserving (bilateral) filter, each
 * colour channel is reduced to eight levels, and the outlines found by a Sobel
 * operator on the brightness of the original picture (thickened by one pixel)
 * are darkened. Every parameter is fixed; the caller chooses only the files.
 *
 * Paths are null-terminated wide strings; on POSIX systems they are turned
 * into UTF-8 file names. Input and output may name the same file.
 *
 * Returns POSTERINK_SUCCESS (999) once the output file is written completely,
 * POSTERINK_FAILURE (1) otherwise, never 0. Each failure prints one line
 * beginning "Error: " to standard error. The function keeps no state between
 * calls and may run on several threads at once for different files.
 */
#ifndef POSTERINK_H
#define POSTERINK_H

#include <wchar.h>

#if defined(_WIN32)
#define POSTERINK_API __declspec(dllexport)
#elif defined(__GNUC__)
#define POSTERINK_API __attribute__((visibility("default")))
#else
#define POSTERINK_API
#endif

#define POSTERINK_SUCCESS 999
#define POSTERINK_FAILURE 1

#ifdef __cplusplus
extern "C" {
#endif

POSTERINK_API int PosterInk(const wchar_t* input, const wchar_t* output);

#ifdef __cplusplus
}
#endif

#endif
