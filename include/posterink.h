/*
 * PosterInk: turns a picture into a flat-colour, ink-outlined poster.
 *
 * The picture is smoothed with an edge-preserving (bilateral) filter, each
 * colour channel is reduced to a few levels, and the outlines found by a Sobel
 * operator on the brightness of the original picture (thickened by a pixel or
 * more) are darkened.
 *
 * Two ways in:
 *
 * 1. Files, the library's first and fixed form:
 *
 *        int result = PosterInk(L"photo.bmp", L"poster.bmp");
 *
 *    24-bit uncompressed BMP in and out, the library's own look, on the
 *    caller's thread. Paths are null-terminated wide strings; on POSIX systems
 *    they are turned into UTF-8 file names. A path holding a code unit that
 *    is no character (a lone surrogate) names no file and fails to open, as a
 *    missing file does. Input and output may name the same file. Returns
 *    POSTERINK_SUCCESS (999) once the output file is written
 *    completely, POSTERINK_FAILURE (1) otherwise, never 0. Each failure prints
 *    one line beginning "Error: " to standard error.
 *
 * 2. Pictures in memory, with every knob of the look and all cores:
 *
 *        posterink_look look;
 *        posterink_look_default(&look);
 *        look.levels = 6;
 *        posterink_options options;
 *        posterink_options_default(&options);      (threads 0: one per core)
 *        posterink_error error;
 *        posterink_status s = posterink_render(
 *            pixels, width, height, stride, POSTERINK_LAYOUT_RGBA,
 *            poster, stride, POSTERINK_LAYOUT_RGBA, &look, &options, &error);
 *        if (s != POSTERINK_OK) fprintf(stderr, "%s\n", error.message);
 *
 *    The caller owns every buffer; the library allocates only its own scratch
 *    and frees it before returning. Nothing of this API prints, exits or
 *    aborts: every failure is a status and a one-line message.
 *
 * Every function keeps no state between calls and may run on several threads
 * at once, each call on its own pictures.
 */
#ifndef POSTERINK_H
#define POSTERINK_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

/* On Windows the DLL is built with POSTERINK_BUILDING; a program that links
 * the library's code into itself instead of loading the DLL (a static build,
 * the tests) defines POSTERINK_STATIC, as its calls then need no import. */
#if defined(_WIN32)
#if defined(POSTERINK_BUILDING)
#define POSTERINK_API __declspec(dllexport)
#elif defined(POSTERINK_STATIC)
#define POSTERINK_API
#else
#define POSTERINK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define POSTERINK_API __attribute__((visibility("default")))
#else
#define POSTERINK_API
#endif

/* PosterInk's two results. */
#define POSTERINK_SUCCESS 999
#define POSTERINK_FAILURE 1

/* The level of the in-memory API this header describes. A later level only
 * adds: new functions, layouts, knobs and styles, new fields at the end of the
 * structures. */
#define POSTERINK_API_LEVEL 2

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Files ------------------------------------------------------------- */

/* Converts the 24-bit BMP file input into output with the library's look:
 * see "1. Files" above. The one function that prints (its failure line). */
POSTERINK_API int PosterInk(const wchar_t* input, const wchar_t* output);

/* ---- Versions ---------------------------------------------------------- */

/* The library's version, "MAJOR.MINOR.PATCH.BUILD", a static string. */
POSTERINK_API const char* posterink_version(void);

/* The API level the library implements, POSTERINK_API_LEVEL of the header it
 * was built with; a program built with a higher level can check it at run
 * time before using what that level added. */
POSTERINK_API int posterink_api_level(void);

/* The instruction sets the library's kernels run on in this process, for bug
 * reports, a static string such as "smoothing AVX2 (exact kernel avx2), rows
 * AVX2; no cap". The environment variable POSTERINK_MAX_ISA, read once,
 * caps every kernel at avx512, avx2, sse4, ssse3 or scalar (any other value
 * is ignored), so that a result of one processor can be reproduced on a
 * wider one. Every instruction set gives the same output bytes. */
POSTERINK_API const char* posterink_instruction_sets(void);

/* ---- Results ----------------------------------------------------------- */

typedef enum posterink_status {
    POSTERINK_OK = 0,
    POSTERINK_INVALID_ARGUMENT = 1, /* a null pointer, a size, a layout or a knob out of range */
    POSTERINK_OUT_OF_MEMORY = 2,
    POSTERINK_CANCELLED = 3,        /* the progress callback or the cancel flag asked to stop */
    POSTERINK_IO_ERROR = 4          /* a file could not be read or written */
} posterink_status;

/* A short English name of a status ("out of memory"), a static string; an
 * unknown value gives "unknown status". */
POSTERINK_API const char* posterink_status_string(posterink_status status);

/* Where a call puts its one-line message: always null-terminated, with no
 * newline (nor any other control character), empty on success, in English,
 * naming the argument or knob at fault ("levels must be from 2 to 256, not
 * 300") or what ran out ("OOM in smoothing"). The size is fixed, so that a
 * caller can keep it on the stack; every function takes NULL for none. */
#define POSTERINK_MESSAGE_SIZE 256
typedef struct posterink_error {
    char message[POSTERINK_MESSAGE_SIZE];
} posterink_error;

/* ---- The look ---------------------------------------------------------- */

/* Every knob of the look. Fill it with posterink_look_default (and then, if
 * you like, posterink_look_from_style), then change what you want, by field
 * or by name with posterink_look_set: struct_size tells the library which
 * fields the caller knows, so a program built against this header keeps
 * working with a later library whose structure has more fields at the end.
 * Each field gives its range, then the library's own value. */
typedef struct posterink_look {
    uint32_t struct_size;     /* sizeof(posterink_look), set by posterink_look_default */
    int32_t levels;           /* levels per colour channel, 2 .. 256; 8 */
    int32_t smooth_radius;    /* smoothing window radius, 0 .. 15 (0: no smoothing); 3 */
    double sigma_space;       /* smoothing spread in pixels, above 0, at most 1000; 3 */
    double sigma_color;       /* smoothing spread in colour, above 0, at most 1000; 30
                                 (the knob "sigma_colour") */
    int32_t outline;          /* 1: outlines drawn; 0: no edge mask and no darkening; 1 */
    int32_t edge_threshold;   /* outlined where the Sobel magnitude of the original's
                                 brightness is above it, 0 .. 1442; 100 */
    int32_t outline_width;    /* the mask thickened by this many pixels each way, 0 .. 50; 1 */
    int32_t darken;           /* amount taken off each channel under an outline, 0 .. 255; 80 */
    /* The stages for photographs (see the styles "photo", "comic" and
     * "painted"). Each at its default is the library's look. */
    int32_t edge_source;      /* the brightness the edges are found in: 0 the original, 1 the
                                 smoothed picture (a choice knob); 0 */
    int32_t blur_edges;       /* 1: that brightness blurred (a Gaussian of sigma 1.4) first; 0 */
    int32_t thin_edges;       /* 1: thin connected lines (non-maximum suppression with
                                 hysteresis) instead of a thresholded mask; 0 */
    int32_t auto_threshold;   /* 1: thresholds from the picture's own gradient, edge_threshold
                                 unused; 0 */
    int32_t edge_share;       /* auto_threshold: about the share of the picture, in percent,
                                 strong enough to start a line, 1 .. 50; 10 */
    int32_t brush;            /* what thickens the lines: 0 a square, 1 a disc (a choice knob); 0 */
    int32_t smooth_outlines;  /* 1: anti-aliased outlines, darkened by the share of each pixel
                                 the line covers; 0 */
    int32_t full_range;       /* 1: levels spread from 0 to 255, each byte to the nearest; 0 */
    int32_t palette_colours;  /* 1 .. 64: the picture reduced to this many colours of its own,
                                 chosen in a perceptual colour space (levels unused); 0 off
                                 (the knob "colours") */
    int32_t palette_size;     /* 1 .. 64: the picture reduced to the first palette_size colours
                                 of palette instead; 0 off (set by name, not in the table) */
    uint32_t palette[64];     /* 0xRRGGBB each; not a knob of the table, set it directly */
} posterink_look;

/* Fills look with the library's own look, the one PosterInk uses, and sets
 * its struct_size. posterink_look_default passes the size of the structure
 * this header declares, so that a later library, whose structure is longer,
 * writes only the fields the caller's structure holds (and takes the others
 * as the library's look wherever it reads this one). A struct_size shorter
 * than the first level's structure leaves look unchanged. */
POSTERINK_API void posterink_look_init(posterink_look* look, size_t struct_size);
static inline void posterink_look_default(posterink_look* look) {
    posterink_look_init(look, sizeof(posterink_look));
}

/* Checks struct_size and every field; POSTERINK_INVALID_ARGUMENT with the
 * message naming the first knob out of range ("levels must be from 2 to 256,
 * not 300"). A struct_size larger than this library's structure is a look
 * from a later level, refused too. */
POSTERINK_API posterink_status posterink_look_check(const posterink_look* look,
                                                     posterink_error* error);

/* Knobs by name, for front ends that build their controls from the library:
 * the names are those of posterink_knob_info ("levels", "smooth_radius",
 * "sigma_space", ...) and the older or other spellings each knob lists in its
 * aliases ("sigma_color" for "sigma_colour"), and "palette_size", the number
 * of palette's colours used, which no control can give (its colours are set
 * in the field, or with --palette through posterink_look_parse), so that the
 * table leaves it out. Messages name the knob as the caller wrote it. A
 * whole-number knob is given a whole value; a yes/no
 * knob 0 or 1; a choice knob the index of its choice. Out of range or unknown
 * names: POSTERINK_INVALID_ARGUMENT, look unchanged. posterink_look_get puts
 * the knob's value into *value. look must have been filled by
 * posterink_look_default (its struct_size is checked, and a knob past it is
 * unknown to the caller's structure: refused). */
POSTERINK_API posterink_status posterink_look_set(posterink_look* look, const char* name,
                                                   double value, posterink_error* error);
POSTERINK_API posterink_status posterink_look_get(const posterink_look* look, const char* name,
                                                   double* value, posterink_error* error);

typedef enum posterink_knob_kind {
    POSTERINK_KNOB_INTEGER = 0,
    POSTERINK_KNOB_REAL = 1,    /* minimum exclusive when it is 0 */
    POSTERINK_KNOB_BOOLEAN = 2, /* 0 or 1 */
    POSTERINK_KNOB_CHOICE = 3   /* value is an index into choices */
} posterink_knob_kind;

typedef struct posterink_knob {
    const char* name;          /* "levels": the field's name */
    const char* option;        /* the command-line option that sets it: "--levels" */
    const char* description;   /* one line for a tooltip or --help */
    posterink_knob_kind kind;
    double default_value;      /* in the library's own look */
    double minimum;            /* the range, both ends allowed (but see REAL) */
    double maximum;
    const char* const* choices; /* POSTERINK_KNOB_CHOICE: maximum + 1 names; else NULL */
    /* Level 2 (a program built for level 1 reads only the fields above; the
     * library returns pointers to its own rows, never copies them): */
    int32_t primary;            /* 1: one of the few knobs people change first, which a
                                   front end shows first and the others folded; else 0 */
    const char* const* aliases; /* other names posterink_look_set takes for it (older or
                                   other spellings, "sigma_color"), NULL-terminated; the
                                   options of posterink_look_parse are these with '-'
                                   for '_' too */
} posterink_knob;

/* The number of knobs, and each one's description (static data; NULL past the
 * end), in the order of posterink_look's fields. The option of a knob is its
 * name with '-' for '_' ("--smooth-radius"); a yes/no knob's option turns it
 * on and "--no-" followed by the rest turns it off ("--outline",
 * "--no-outline"). */
POSTERINK_API int posterink_knob_count(void);
POSTERINK_API const posterink_knob* posterink_knob_info(int index);

/* Named looks: a style sets knobs, and the caller may change any of them
 * afterwards. "classic" is the library's own look. posterink_look_from_style
 * takes a look filled by posterink_look_default (for its struct_size), sets
 * every knob to the style's value (the library's look for those the style
 * leaves alone) and keeps struct_size; an unknown name or a wrong struct_size
 * is POSTERINK_INVALID_ARGUMENT with look unchanged. */
POSTERINK_API int posterink_style_count(void);
POSTERINK_API const char* posterink_style_name(int index);        /* NULL past the end */
POSTERINK_API const char* posterink_style_description(int index); /* NULL past the end */
POSTERINK_API posterink_status posterink_look_from_style(posterink_look* look, const char* name,
                                                          posterink_error* error);

/* ---- The look from options (level 2) ------------------------------------
 *
 * The look options of the posterink tool, read one way by every front end
 * (the tool, plug-ins, scripts), applied in order onto a look filled by
 * posterink_look_default:
 *
 *   --style NAME       a named look, every knob set; must come first
 *   --KNOB VALUE       a knob of posterink_knob_info by its option or an
 *   --KNOB=VALUE       alias's ("--levels 6", "--sigma-colour=12.5",
 *                      "--brush round"): a whole number, a plain decimal
 *                      ("2.5", no sign or exponent), or a choice's name
 *   --KNOB, --no-KNOB  a yes/no knob turned on or off ("--thin-edges")
 *   --palette RRGGBB,...  1 to 64 colours (a '#' before each allowed): the
 *                      picture reduced to the nearest of them (colours 0)
 *
 * and the spellings of the tool's first versions, which keep their meaning:
 * "--outline W" (a whole number after it, or "--outline=W") sets
 * outline_width to W and turns the outlines on, where "--outline" alone only
 * turns them on; "--edge-threshold auto" turns auto_threshold on (a number
 * turns it off); "--colours N" and "--palette" each turn the other off. A
 * knob with a value given twice, or a style after another option (which it
 * would undo), is refused. On any failure: POSTERINK_INVALID_ARGUMENT, look
 * unchanged, and the message names the option as written ("'--levels' wants
 * a whole number from 2 to 256, not 'x'"; "unknown option '--level' (did you
 * mean --levels?)"; "'--style' wants classic, ... or flat, not 'Comic' (did
 * you mean comic?)").
 *
 * posterink_look_parse reads every word of options, separated by spaces or
 * tabs ("--style comic --levels 6"). posterink_look_parse_words reads the
 * words[0 .. count) of a command line from the first, stops before the first
 * word that is not a look option (a file name, "--", an option of the
 * program's own) and puts the number of words read in *used: so a program
 * can hand its whole command line over, a look option at a time. */
POSTERINK_API posterink_status posterink_look_parse(posterink_look* look, const char* options,
                                                     posterink_error* error);
POSTERINK_API posterink_status posterink_look_parse_words(posterink_look* look, int count,
                                                           const char* const* words, int* used,
                                                           posterink_error* error);

/* ---- Pictures in memory ------------------------------------------------ */

/* How a picture's pixels lie in memory, byte by byte within a pixel. */
typedef enum posterink_layout {
    POSTERINK_LAYOUT_RGB = 1,  /* 3 bytes: red, green, blue */
    POSTERINK_LAYOUT_BGR = 2,  /* 3 bytes: blue, green, red (a BMP's pixel block) */
    POSTERINK_LAYOUT_RGBA = 3, /* 4 bytes: red, green, blue, alpha (straight, not premultiplied) */
    POSTERINK_LAYOUT_BGRA = 4, /* 4 bytes: blue, green, red, alpha */
    POSTERINK_LAYOUT_GRAY = 5  /* 1 byte of brightness */
} posterink_layout;

/* Bytes per pixel of a layout; 0 for an unknown one. */
POSTERINK_API int posterink_layout_bytes(posterink_layout layout);

/* Called on the calling thread, one call at a time, at least once per band of
 * rows, with the fraction done (from 0 to 1, never decreasing; the last call
 * is 1 on success). Return 0 to go on, anything else to cancel; it is not
 * called again after that. It may call this library (even render other
 * pictures) but must return: no longjmp out of it (a C++ exception out of it
 * cancels the render and is lost). */
typedef int (*posterink_progress_fn)(void* user, double fraction);

/* What one call may do besides the look. */
typedef struct posterink_options {
    uint32_t struct_size;          /* sizeof(posterink_options), set by posterink_options_default */
    int32_t threads;               /* 0: one per core; 1: the calling thread only; at most 1024.
                                      They are started by the call and joined before it returns. */
    posterink_progress_fn progress; /* or NULL */
    void* progress_user;           /* handed to progress */
    /* Or NULL. Read with an atomic load by every thread before each band;
     * once it holds a value other than 0 the call stops within one band per
     * thread and returns POSTERINK_CANCELLED. Set it from any thread with an
     * atomic store (C11 atomic_store, C++ std::atomic_ref, JavaScript
     * Atomics.store on shared memory). */
    const int32_t* cancel_flag;
} posterink_options;

/* Fills options with: one thread per core, no progress, no cancel flag, and
 * sets struct_size; sized as posterink_look_init is. */
POSTERINK_API void posterink_options_init(posterink_options* options, size_t struct_size);
static inline void posterink_options_default(posterink_options* options) {
    posterink_options_init(options, sizeof(posterink_options));
}

/* Renders the poster of a picture in memory.
 *
 * Row y of the source (y = 0 at the top of the picture) starts at
 * src + y * src_stride, and likewise for the destination: a negative stride
 * describes a picture stored bottom-up, with the pointer at its top row. A
 * stride must hold a row (|stride| >= width * bytes per pixel); bytes past a
 * row are never read, and in the destination never written.
 *
 * Colour: a grey source is rendered as the colour picture whose three
 * channels equal it; a grey destination receives the brightness of the
 * poster ((299 R + 587 G + 114 B) / 1000, truncated). Alpha: the look always
 * sees each pixel composited over white (c * a + 255 * (255 - a), divided by
 * 255 and rounded), so the colours of a poster are the same into every
 * layout; a source's alpha is then copied unchanged into a destination layout
 * with alpha (a source without alpha gives 255), and a layout without alpha
 * receives the poster of the composited picture alone.
 *
 * The source and the destination may be the same buffer with the same stride
 * and layout (in place); any other overlap of the bytes their rows hold is
 * POSTERINK_INVALID_ARGUMENT (rows that interleave without sharing a byte
 * are two pictures).
 * look and options may be NULL for the library's look and the default
 * options; error may be NULL. width and height are 1 or more, and the
 * picture's rows of 24-bit pixels (3 * width rounded up to 4 bytes, times
 * height) must take less than 2 GiB.
 *
 * Memory: the library allocates (with malloc) a copy of the source in 24-bit
 * rows, unless the source is BGR stored bottom-up with such rows (stride
 * -(3 * width rounded up to 4)), the poster in 24-bit rows, and, with
 * outlines, up to three planes of width * height bytes, and frees them all
 * before it returns. Failures: "OOM converting the picture", "OOM in
 * smoothing", "OOM in edges", "OOM starting the threads"
 * (POSTERINK_OUT_OF_MEMORY), "cancelled" (POSTERINK_CANCELLED), and for
 * POSTERINK_INVALID_ARGUMENT a message naming the argument or knob.
 *
 * For the library's look on an RGB or BGR picture the bytes are those that
 * PosterInk writes for the same pixels in a BMP file, for every thread count.
 * On any status but POSTERINK_OK every destination row is set to zero bytes
 * (for an invalid argument, nothing is written at all), so no half-made
 * picture can be mistaken for a result. */
POSTERINK_API posterink_status posterink_render(const void* src, int32_t width, int32_t height,
                                                 ptrdiff_t src_stride, posterink_layout src_layout,
                                                 void* dst, ptrdiff_t dst_stride,
                                                 posterink_layout dst_layout,
                                                 const posterink_look* look,
                                                 const posterink_options* options,
                                                 posterink_error* error);

#ifdef __cplusplus
}
#endif

#endif
