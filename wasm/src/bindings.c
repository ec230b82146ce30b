/*
 * The few entry points the JavaScript side of the module calls, on top of the
 * library's C API: the knob table and the styles as one JSON text (so that no
 * structure layout has to be known in JavaScript), and a render of RGBA
 * pixels with the look given as one value per knob.
 */
#include <emscripten.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <posterink.h>

/* Hands the fraction done to the module's onProgress hook; a true result
 * asks the library to stop. */
EM_JS(int, posterink_report_progress, (double fraction), {
    return Module["posterinkProgress"] ? (Module["posterinkProgress"](fraction) ? 1 : 0) : 0;
})

static int progress_to_js(void* user, double fraction) {
    (void)user;
    return posterink_report_progress(fraction);
}

/* A growing text buffer; every append checks for memory. */
typedef struct text {
    char* bytes;
    size_t length;
    size_t capacity;
    int failed;
} text;

static void append(text* t, const char* s, size_t n) {
    if (t->failed) return;
    if (t->length + n + 1 > t->capacity) {
        size_t capacity = (t->capacity + n + 1) * 2;
        char* grown = (char*)realloc(t->bytes, capacity);
        if (!grown) {
            t->failed = 1;
            return;
        }
        t->bytes = grown;
        t->capacity = capacity;
    }
    memcpy(t->bytes + t->length, s, n);
    t->length += n;
    t->bytes[t->length] = '\0';
}

static void append_text(text* t, const char* s) { append(t, s, strlen(s)); }

static void append_string(text* t, const char* s) {
    append_text(t, "\"");
    for (const char* c = s ? s : ""; *c; ++c) {
        if (*c == '"' || *c == '\\') {
            char escaped[2] = {'\\', *c};
            append(t, escaped, 2);
        } else if ((unsigned char)*c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", (unsigned)(unsigned char)*c);
            append_text(t, escaped);
        } else {
            append(t, c, 1);
        }
    }
    append_text(t, "\"");
}

static void append_number(text* t, double value) {
    char number[32];
    /* 17 significant digits bring every double back exactly. */
    snprintf(number, sizeof number, "%.17g", value);
    append_text(t, number);
}

/* ,"key":"value" and ,"key":number, the members after an object's first. */
static void append_member_string(text* t, const char* key, const char* value) {
    append_text(t, ",\"");
    append_text(t, key);
    append_text(t, "\":");
    append_string(t, value);
}

static void append_member_number(text* t, const char* key, double value) {
    append_text(t, ",\"");
    append_text(t, key);
    append_text(t, "\":");
    append_number(t, value);
}

static void append_look_values(text* t, const posterink_look* look) {
    append_text(t, "{");
    int written = 0;
    for (int k = 0; k < posterink_knob_count(); ++k) {
        const posterink_knob* knob = posterink_knob_info(k);
        double value = 0;
        if (posterink_look_get(look, knob->name, &value, NULL) != POSTERINK_OK) continue;
        if (written++ > 0) append_text(t, ",");
        append_string(t, knob->name);
        append_text(t, ":");
        append_number(t, value);
    }
    append_text(t, "}");
}

/* ,"key":["a","b",...] of a NULL-terminated list (NULL: an empty one). */
static void append_member_strings(text* t, const char* key, const char* const* list) {
    append_text(t, ",\"");
    append_text(t, key);
    append_text(t, "\":[");
    for (int i = 0; list && list[i]; ++i) {
        if (i > 0) append_text(t, ",");
        append_string(t, list[i]);
    }
    append_text(t, "]");
}

/* {"version": ..., "knobs": [{name, option, description, kind, default,
 * minimum, maximum, choices, primary, aliases}], "styles": [{name,
 * description, values}]}, or NULL without memory. The caller frees it. */
EMSCRIPTEN_KEEPALIVE char* posterink_wasm_describe(void) {
    static const char* const kinds[] = {"integer", "real", "boolean", "choice"};
    text t = {NULL, 0, 0, 0};
    append_text(&t, "{\"version\":");
    append_string(&t, posterink_version());
    append_text(&t, ",\"knobs\":[");
    for (int k = 0; k < posterink_knob_count(); ++k) {
        const posterink_knob* knob = posterink_knob_info(k);
        if (k > 0) append_text(&t, ",");
        append_text(&t, "{\"name\":");
        append_string(&t, knob->name);
        append_member_string(&t, "option", knob->option);
        append_member_string(&t, "description", knob->description);
        append_member_string(&t, "kind", (unsigned)knob->kind < 4 ? kinds[knob->kind] : "real");
        append_member_number(&t, "default", knob->default_value);
        append_member_number(&t, "minimum", knob->minimum);
        append_member_number(&t, "maximum", knob->maximum);
        append_text(&t, ",\"choices\":");
        if (knob->kind == POSTERINK_KNOB_CHOICE && knob->choices) {
            append_text(&t, "[");
            for (int c = 0; c <= (int)knob->maximum; ++c) {
                if (c > 0) append_text(&t, ",");
                append_string(&t, knob->choices[c]);
            }
            append_text(&t, "]");
        } else {
            append_text(&t, "null");
        }
        append_text(&t, knob->primary ? ",\"primary\":true" : ",\"primary\":false");
        append_member_strings(&t, "aliases", knob->aliases);
        append_text(&t, "}");
    }
    append_text(&t, "],\"styles\":[");
    int written = 0;
    for (int s = 0; s < posterink_style_count(); ++s) {
        posterink_look look;
        posterink_look_default(&look);
        if (posterink_look_from_style(&look, posterink_style_name(s), NULL) != POSTERINK_OK)
            continue;
        if (written++ > 0) append_text(&t, ",");
        append_text(&t, "{\"name\":");
        append_string(&t, posterink_style_name(s));
        append_member_string(&t, "description", posterink_style_description(s));
        append_text(&t, ",\"values\":");
        append_look_values(&t, &look);
        append_text(&t, "}");
    }
    append_text(&t, "]}");
    if (t.failed) {
        free(t.bytes);
        return NULL;
    }
    return t.bytes;
}

/* Renders width x height RGBA pixels from src into dst (both width * 4 bytes
 * a row). The look starts from the style named (NULL or "" for the library's
 * own) and takes values[k] for knob k wherever it is not NaN. message receives
 * the library's one-line message (POSTERINK_MESSAGE_SIZE bytes). */
EMSCRIPTEN_KEEPALIVE int posterink_wasm_render(const void* src, int32_t width, int32_t height,
                                               void* dst, const char* style,
                                               const double* values, int32_t value_count,
                                               int32_t threads, const int32_t* cancel_flag,
                                               int32_t report_progress, char* message) {
    posterink_error error;
    error.message[0] = '\0';
    posterink_look look;
    posterink_look_default(&look);
    posterink_status status = POSTERINK_OK;
    if (style && style[0]) status = posterink_look_from_style(&look, style, &error);
    for (int k = 0; status == POSTERINK_OK && k < value_count && k < posterink_knob_count(); ++k) {
        if (!isnan(values[k]))
            status = posterink_look_set(&look, posterink_knob_info(k)->name, values[k], &error);
    }
    if (status == POSTERINK_OK) {
        posterink_options options;
        posterink_options_default(&options);
        options.threads = threads;
        options.cancel_flag = cancel_flag;
        if (report_progress) options.progress = progress_to_js;
        ptrdiff_t stride = (ptrdiff_t)width * 4;
        status = posterink_render(src, width, height, stride, POSTERINK_LAYOUT_RGBA, dst, stride,
                                  POSTERINK_LAYOUT_RGBA, &look, &options, &error);
    }
    memcpy(message, error.message, POSTERINK_MESSAGE_SIZE);
    message[POSTERINK_MESSAGE_SIZE - 1] = '\0';
    return (int)status;
}
