/* The library loaded by name at run time, as hosts do that ship without an
 * import library: posterink.dll through LoadLibraryW on Windows,
 * libposterink.so.1 through dlopen elsewhere. Header-only, so that each host
 * is one file to compile. */
#ifndef POSTERINK_TESTS_HOST_LOAD_LIBRARY_H
#define POSTERINK_TESTS_HOST_LOAD_LIBRARY_H

#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* Looks name up in the library, loading it on first use; prints why and
 * returns 0 when either cannot be found. The address is copied into *function,
 * a function pointer of the caller's type: ISO C has no cast from an object
 * pointer (dlsym) or from FARPROC to another function type that every
 * compiler accepts silently. */
static int posterink_function(const char* name, void* function, size_t size) {
#ifdef _WIN32
    static HMODULE library;
    FARPROC found;
    if (library == NULL) library = LoadLibraryW(L"posterink.dll");
    if (library == NULL) {
        fprintf(stderr, "cannot load posterink.dll (error %lu)\n", GetLastError());
        return 0;
    }
    found = GetProcAddress(library, name);
#else
    static void* library;
    void* found;
    if (library == NULL) library = dlopen("libposterink.so.1", RTLD_NOW);
    if (library == NULL) {
        fprintf(stderr, "cannot load libposterink.so.1: %s\n", dlerror());
        return 0;
    }
    found = dlsym(library, name);
#endif
    if (found == NULL || size != sizeof found) {
        fprintf(stderr, "the library has no %s\n", name);
        return 0;
    }
    memcpy(function, &found, size);
    return 1;
}

#endif
