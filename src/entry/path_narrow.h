// Wide-character paths to the narrow file names the file routines open.
#ifndef POSTERINK_ENTRY_PATH_NARROW_H
#define POSTERINK_ENTRY_PATH_NARROW_H

#include <cwchar>

#include "image/heap.h"

namespace posterink {

// A wide path made narrow: its UTF-8 name, or, for a path holding a code unit
// that is no character (a lone surrogate, a value past U+10FFFF), no name at
// all but the path as the open failure's message shows it ('x\ud800.bmp'). No
// stand-in character is ever put in a name, so nothing is read or written
// under a name the caller did not give; the open of a path that has no name
// fails as for a null path.
struct NarrowPath {
    HeapPtr<char> text;  // the one heap block; null for a null path or no memory
    bool is_name = false;
    const char* name() const { return is_name ? text.get() : nullptr; }
    const char* shown() const { return is_name ? nullptr : text.get(); }
};

// The conversion itself never fails: what is wrong with a path shows up as
// the open's failure.
NarrowPath path_to_narrow(const wchar_t* path);

}  // namespace posterink

#endif
