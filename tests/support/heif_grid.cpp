/*
 * Builds a tiled HEIC in memory from a HEIC that holds one picture. make_heic_grid first walks the
 * input with each_box and takes out its hvcC box and the coded bytes its iloc points to. It then
 * writes a new ftyp, meta and mdat out of nested box and full_box calls, with item 1 as the grid
 * and the tiles from item 2 on. The offsets in iloc depend on how long meta is, so meta is built
 * twice, the first time only to measure it.
 */
#include "support/heif_grid.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace posterink::testing {
namespace {

// A count of 0 bytes gives 0, which the iloc reader relies on for fields declared with size 0.
// Reads go through at(), so a position past the end throws.
std::uint64_t big_endian(const Bytes& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

void append_big_endian(Bytes* out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The 32-bit size counts the 8 header bytes too: a 16-byte body gives 24, written 00 00 00 18.
Bytes box(const char* type, const Bytes& body) {
    Bytes out;
    append_big_endian(&out, 8 + body.size(), 4);
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Version fills the top byte and flags the lower three, so version 2 with flag 1 puts 02 00 00 01
// before the body.
Bytes full_box(const char* type, int version, int flags, Bytes body) {
    Bytes head;
    append_big_endian(&head, (static_cast<std::uint64_t>(version) << 24) | static_cast<std::uint64_t>(flags), 4);
    body.insert(body.begin(), head.begin(), head.end());
    return box(type, body);
}

// Calls visit(type, start, body, end) on each box within [at, end).
template <typename Visit>
void each_box(const Bytes& b, std::size_t at, std::size_t end, Visit visit) {
    // Fewer than 8 remaining bytes cannot hold a size and a type, so they end the walk.
    while (at + 8 <= end) {
        const auto size = static_cast<std::size_t>(big_endian(b, at, 4));
        const std::string type(b.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                               b.begin() + static_cast<std::ptrdiff_t>(at) + 8);
        visit(type, at, at + 8, at + size);
        at += size;
    }
}

}  // namespace

// tile must be the real side of the input picture, as it goes into the size properties unchecked.
// The grid's fields limit columns and rows to 1 to 256 each, and tile * columns and tile * rows to
// 65535.
Bytes make_heic_grid(const Bytes& heic, int tile, int columns, int rows, bool shared) {
    // The one picture's decoder configuration and coded bytes.
    Bytes hvcc;
    Bytes coded;
    each_box(heic, 0, heic.size(), [&](const std::string& type, std::size_t, std::size_t body, std::size_t end) {
        if (type != "meta") return;
        // meta is a full box, so its children start after 4 bytes of version and flags; iprp and
        // ipco have no such bytes.
        each_box(heic, body + 4, end, [&](const std::string& t, std::size_t, std::size_t b, std::size_t e) {
            if (t == "iprp") {
                each_box(heic, b, e, [&](const std::string& t2, std::size_t, std::size_t b2, std::size_t e2) {
                    if (t2 != "ipco") return;
                    each_box(heic, b2, e2, [&](const std::string& t3, std::size_t s3, std::size_t, std::size_t e3) {
                        // Taken from the start of the box, header included, so that it can go into
                        // the new ipco unchanged.
                        if (t3 == "hvcC") hvcc.assign(heic.begin() + static_cast<std::ptrdiff_t>(s3),
                                                      heic.begin() + static_cast<std::ptrdiff_t>(e3));
                    });
                });
            } else if (t == "iloc") {
                // The first extent of the first item.
                const int version = heic.at(b);
                const int offset_size = heic.at(b + 4) >> 4;
                const int length_size = heic.at(b + 4) & 15;
                const int base_size = heic.at(b + 5) >> 4;
                const int index_size = version >= 1 ? heic.at(b + 5) & 15 : 0;
                // Steps over the field sizes, item count, item ID, construction method (from
                // version 1 on) and data reference index to the base offset. For version 0 that is
                // b + 6 + 2 + 2 + 0 + 2 = b + 12.
                std::size_t at = b + 6 + (version < 2 ? 2 : 4) + (version < 2 ? 2 : 4) + (version >= 1 ? 2 : 0) + 2;
                const std::uint64_t base = big_endian(heic, at, base_size);
                at += static_cast<std::size_t>(base_size) + 2 + static_cast<std::size_t>(index_size);
                const std::uint64_t offset = base + big_endian(heic, at, offset_size);
                const std::uint64_t length = big_endian(heic, at + static_cast<std::size_t>(offset_size), length_size);
                // The offset is used as a position from the start of the file.
                coded.assign(heic.begin() + static_cast<std::ptrdiff_t>(offset),
                             heic.begin() + static_cast<std::ptrdiff_t>(offset + length));
            }
        });
    });
    const int tiles = columns * rows;
    const int items = 1 + tiles;
    const auto ispe = [](std::uint64_t width, std::uint64_t height) {
        Bytes body;
        append_big_endian(&body, width, 4);
        append_big_endian(&body, height, 4);
        return full_box("ispe", 0, 0, body);
    };
    const auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes ftyp = box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'});
    Bytes hdlr_body(4, 0);
    hdlr_body.insert(hdlr_body.end(), {'p', 'i', 'c', 't'});
    // 12 reserved bytes and the terminating null of an empty name.
    hdlr_body.resize(hdlr_body.size() + 13, 0);
    const Bytes hdlr = full_box("hdlr", 0, 0, hdlr_body);
    const Bytes pitm = full_box("pitm", 0, 0, {0, 1});
    Bytes entries;
    append_big_endian(&entries, static_cast<std::uint64_t>(items), 2);
    // Item 1 the grid, items 2 on its tiles (hidden).
    for (int i = 0; i < items; ++i) {
        Bytes infe;
        append_big_endian(&infe, static_cast<std::uint64_t>(i + 1), 2);
        append_big_endian(&infe, 0, 2);
        infe.insert(infe.end(), i == 0 ? "grid" : "hvc1", (i == 0 ? "grid" : "hvc1") + 4);
        infe.push_back(0);
        entries = cat(entries, full_box("infe", 2, i == 0 ? 0 : 1, infe));
    }
    const Bytes iinf = full_box("iinf", 0, 0, entries);
    // Rows and columns are stored less one. The zero flags byte declares the 16-bit output sizes
    // appended next.
    Bytes grid = {0, 0, static_cast<std::uint8_t>(rows - 1), static_cast<std::uint8_t>(columns - 1)};
    append_big_endian(&grid, static_cast<std::uint64_t>(tile * columns), 2);
    append_big_endian(&grid, static_cast<std::uint64_t>(tile * rows), 2);
    Bytes dimg;
    append_big_endian(&dimg, 1, 2);
    append_big_endian(&dimg, static_cast<std::uint64_t>(tiles), 2);
    for (int i = 0; i < tiles; ++i) append_big_endian(&dimg, static_cast<std::uint64_t>(i + 2), 2);
    const Bytes iref = full_box("iref", 0, 0, box("dimg", dimg));
    Bytes ipma;
    append_big_endian(&ipma, static_cast<std::uint64_t>(items), 4);
    // Item 1 has one property, number 3, the size of the whole grid. Numbers count from 1 in the
    // order ipco is filled: hvcC, tile size, grid size.
    ipma.insert(ipma.end(), {0, 1, 1, 3});
    for (int i = 0; i < tiles; ++i) {
        append_big_endian(&ipma, static_cast<std::uint64_t>(i + 2), 2);
        // Two properties per tile: 0x81 is number 1, hvcC, with the top bit marking it essential,
        // and 2 is the tile size.
        ipma.insert(ipma.end(), {2, 0x81, 2});
    }
    const Bytes iprp =
        box("iprp", cat(box("ipco", cat(cat(hvcc, ispe(tile, tile)), ispe(tile * columns, tile * rows))),
                        full_box("ipma", 0, 0, ipma)));
    // The grid's description in 'idat', the tiles' bytes in 'mdat'.
    const auto iloc = [&](std::uint64_t mdat_at) {
        // Offsets and lengths take 4 bytes each; base offset and extent index have size 0 and are
        // left out below.
        Bytes body = {0x44, 0x00};
        append_big_endian(&body, static_cast<std::uint64_t>(items), 2);
        for (int i = 0; i < items; ++i) {
            append_big_endian(&body, static_cast<std::uint64_t>(i + 1), 2);
            // Construction method 1 counts the offset from the start of idat, 0 from the start of
            // the file.
            append_big_endian(&body, i == 0 ? 1 : 0, 2);
            append_big_endian(&body, 0, 2);
            append_big_endian(&body, 1, 2);
            // Without sharing, the item at i = 3 uses copy 2, so its bytes start 2 * coded.size()
            // into the mdat body.
            const std::uint64_t copy = shared || i == 0 ? 0 : static_cast<std::uint64_t>(i - 1);
            append_big_endian(&body, i == 0 ? 0 : mdat_at + copy * coded.size(), 4);
            append_big_endian(&body, i == 0 ? grid.size() : coded.size(), 4);
        }
        return full_box("iloc", 1, 0, body);
    };
    const auto meta = [&](std::uint64_t mdat_at) {
        return full_box("meta", 0, 0, cat(cat(cat(cat(cat(cat(hdlr, pitm), iloc(mdat_at)), iinf), iref), iprp),
                                          box("idat", grid)));
    };
    Bytes data;
    for (int i = 0; i < (shared ? 1 : tiles); ++i) data = cat(data, coded);
    // Offsets have a fixed width, so meta(0) is as long as the final meta. The 8 is the header of
    // mdat.
    const std::uint64_t mdat_at = ftyp.size() + meta(0).size() + 8;
    return cat(cat(ftyp, meta(mdat_at)), box("mdat", data));
}

}  // namespace posterink::testing
