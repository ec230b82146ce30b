// A HEIC grid of tiles, put together box by box from a one-picture HEIC, as
// libheif 1.15's encoder makes none.
#ifndef POSTERINK_TESTS_SUPPORT_HEIF_GRID_H
#define POSTERINK_TESTS_SUPPORT_HEIF_GRID_H

#include "support/test_files.h"

namespace posterink::testing {

// A grid of columns x rows copies of a one-picture HEIC (as make_heif gives)
// of tile x tile pixels: each tile an item of its own, its coded bytes a
// copy of its own, or all the tiles' items pointing at one copy when shared.
Bytes make_heic_grid(const Bytes& heic, int tile, int columns, int rows, bool shared);

}  // namespace posterink::testing

#endif
