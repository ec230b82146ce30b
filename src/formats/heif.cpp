// HEIC, HEIF and AVIF through libheif: the primary picture of the file,
// turned and cropped as the file says, decoded to 8-bit RGB (libheif scales
// deeper samples), alpha over white, an embedded ICC profile converted to sRGB.
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/codecs.h"
#include "formats/colour_profile.h"
#include "formats/sniff.h"

namespace posterink::formats {
namespace {

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// libheif's codecs are set up for the time of one decoding.
class Library {
public:
    Library() { heif_init(nullptr); }
    ~Library() { heif_deinit(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// Reading the file's own boxes, before libheif sees any of it: libheif 1.15
// reads every item's data while it parses the file (and asserts when a read
// it was promised fails), and its parse costs the product of the items and
// the references, so the header step takes from the boxes alone the
// picture's size, the bytes the file's items cover, and the counts that
// bound libheif's work.

// At most this many items in a file, and references between them: a phone's
// 48-megapixel HEIC of 512 x 512 tiles with its thumbnail, gain map and
// metadata has under 150 items, a 200-megapixel one under 800, while libheif
// spends a second on 1,600 items and grows with their square.
constexpr std::uint64_t kMostItems = 2048;
constexpr std::uint64_t kMostReferences = 4 * kMostItems;
// A grid's tiles cover at least 128 x 128 pixels each on average (phones
// and cameras tile by 512 x 512), but a small picture may have 256 tiles.
constexpr std::uint64_t kLeastTileSide = 128;
constexpr std::uint64_t kTilesAlwaysAllowed = 256;

struct Span {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// Big-endian fields of a box, read within [at, end); ok turns false, for
// good, at the first field that does not fit.
class Fields {
public:
    Fields(const std::uint8_t* data, std::uint64_t at, std::uint64_t end)
        : data_(data), at_(at), end_(end), ok_(at <= end) {}
    bool ok() const { return ok_; }
    std::uint64_t at() const { return at_; }
    std::uint64_t number(unsigned bytes) {
        if (!ok_ || bytes > end_ - at_) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | data_[at_ + i];
        at_ += bytes;
        return v;
    }
    void skip(std::uint64_t bytes) {
        if (!ok_ || bytes > end_ - at_) ok_ = false;
        else at_ += bytes;
    }

private:
    const std::uint8_t* data_;
    std::uint64_t at_;
    std::uint64_t end_;
    bool ok_;
};

// A box's header at `at`: its type, where its contents begin and where it
// ends. Within a parent ending at `end`; a size of 0 runs to `end`.
struct Box {
    char type[5] = {};
    std::uint64_t start = 0;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
    bool to_end = false;
};

enum class Header { whole, short_of_bytes, past_end, broken };

Header box_at(const std::uint8_t* data, std::uint64_t at, std::uint64_t available, std::uint64_t end,
              Box* box) {
    Fields f(data, at, available);
    const std::uint64_t size32 = f.number(4);
    // Printable, as messages name it; no box the reader looks for has other bytes.
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t c = f.number(1);
        box->type[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    std::uint64_t size = size32;
    if (f.ok() && size32 == 1) size = f.number(8);
    if (!f.ok()) return available < end ? Header::short_of_bytes : Header::broken;
    box->start = at;
    box->body = f.at();
    box->to_end = size == 0;
    if (box->to_end) {
        box->end = end;
        return Header::whole;
    }
    if (size < box->body - at) return Header::broken;
    if (size > end - at) return Header::past_end;
    box->end = at + size;
    return Header::whole;
}

bool is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

// Calls visit on each box within [begin, end) of whole bytes; false when
// one does not fit.
template <typename Visit>
bool each_box(const std::uint8_t* data, std::uint64_t begin, std::uint64_t end, Visit visit) {
    for (std::uint64_t at = begin; at < end;) {
        Box box;
        if (box_at(data, at, end, end, &box) != Header::whole) return false;
        if (!visit(box)) return false;
        at = box.end;
    }
    return true;
}

struct ItemSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// What the 'meta' box says of the items.
struct Items {
    std::uint64_t primary = 0;
    bool has_primary = false;
    std::uint64_t count = 0;             // items in 'iinf' or 'iloc', the larger
    std::uint64_t located_bytes = 0;     // the bytes of all items' extents in the file
    std::uint64_t furthest = 0;          // the end of the furthest of them
    std::uint64_t references = 0;
    std::uint64_t most_tiles = 0;        // the most pictures one item is derived from...
    std::uint64_t tiles_item = 0;        // ...and that item
    std::vector<std::uint64_t> sizes;    // 'ispe' of each property, 0 x 0 for the others
    std::vector<std::uint8_t> turns;     // 'irot' of each property, 0 for the others
    ItemSize primary_size;
    bool primary_sized = false;
    bool primary_turned = false;
    ItemSize tiles_item_size;
    bool tiles_item_sized = false;
};

bool read_iloc(const std::uint8_t* data, const Box& box, Items* items) {
    Fields f(data, box.body, box.end);
    const auto version = f.number(1);
    f.skip(3);
    const auto sizes = f.number(1);
    const auto more_sizes = f.number(1);
    const unsigned offset_size = static_cast<unsigned>(sizes >> 4);
    const unsigned length_size = static_cast<unsigned>(sizes & 15);
    const unsigned base_size = static_cast<unsigned>(more_sizes >> 4);
    const unsigned index_size = version >= 1 ? static_cast<unsigned>(more_sizes & 15) : 0;
    const auto valid = [](unsigned n) { return n == 0 || n == 4 || n == 8; };
    if (version > 2 || !valid(offset_size) || !valid(length_size) || !valid(base_size) ||
        !valid(index_size)) {
        return false;
    }
    const std::uint64_t count = f.number(version < 2 ? 2 : 4);
    if (count > items->count) items->count = count;
    if (count > kMostItems) return f.ok();
    for (std::uint64_t i = 0; i < count && f.ok(); ++i) {
        f.skip(version < 2 ? 2 : 4);
        const std::uint64_t method = version >= 1 ? f.number(2) & 15 : 0;
        const std::uint64_t reference = f.number(2);
        const std::uint64_t base = f.number(base_size);
        const std::uint64_t extents = f.number(2);
        for (std::uint64_t e = 0; e < extents && f.ok(); ++e) {
            f.skip(index_size);
            const std::uint64_t offset = f.number(offset_size);
            const std::uint64_t length = f.number(length_size);
            // Only the file's own bytes: not the 'idat' box's, nor another file's.
            if (method != 0 || reference != 0) continue;
            if (base > UINT64_MAX / 4 || offset > UINT64_MAX / 4 || length > UINT64_MAX / 4) return false;
            items->located_bytes += length;
            if (base + offset + length > items->furthest) items->furthest = base + offset + length;
            if (items->located_bytes > UINT64_MAX / 4) return false;
        }
    }
    return f.ok();
}

bool read_iref(const std::uint8_t* data, const Box& box, Items* items) {
    Fields f(data, box.body, box.end);
    const unsigned id_size = f.number(1) == 0 ? 2 : 4;
    f.skip(3);
    return f.ok() && each_box(data, f.at(), box.end, [&](const Box& reference) {
        Fields r(data, reference.body, reference.end);
        const std::uint64_t from = r.number(id_size);
        const std::uint64_t count = r.number(2);
        items->references += count;
        if (is(reference, "dimg") && count > items->most_tiles) {
            items->most_tiles = count;
            items->tiles_item = from;
        }
        return r.ok();
    });
}

bool read_ipco(const std::uint8_t* data, const Box& box, Items* items) {
    return each_box(data, box.body, box.end, [&](const Box& property) {
        Fields p(data, property.body, property.end);
        std::uint64_t size = 0;
        std::uint8_t turn = 0;
        if (is(property, "ispe")) {
            p.skip(4);
            const std::uint64_t width = p.number(4);
            size = (width << 32) | p.number(4);
        } else if (is(property, "irot")) {
            turn = static_cast<std::uint8_t>(p.number(1) & 3);
        }
        items->sizes.push_back(size);
        items->turns.push_back(turn);
        return p.ok() && items->sizes.size() <= kMostReferences * 4;
    });
}

bool read_ipma(const std::uint8_t* data, const Box& box, Items* items) {
    Fields f(data, box.body, box.end);
    const std::uint64_t version = f.number(1);
    const bool wide_index = (f.number(3) & 1) != 0;
    const std::uint64_t entries = f.number(4);
    for (std::uint64_t i = 0; i < entries && f.ok(); ++i) {
        const std::uint64_t item = f.number(version < 1 ? 2 : 4);
        const std::uint64_t associations = f.number(1);
        for (std::uint64_t a = 0; a < associations && f.ok(); ++a) {
            const std::uint64_t index = f.number(wide_index ? 2 : 1) & (wide_index ? 0x7FFF : 0x7F);
            if (index == 0 || index > items->sizes.size()) continue;
            const std::uint64_t size = items->sizes[index - 1];
            const auto set = [&](ItemSize* into, bool* sized) {
                if (size == 0) return;
                into->width = size >> 32;
                into->height = size & 0xFFFFFFFFu;
                *sized = true;
            };
            if (items->has_primary && item == items->primary) {
                set(&items->primary_size, &items->primary_sized);
                if (items->turns[index - 1] % 2 == 1) items->primary_turned = true;
            }
            if (items->most_tiles > 0 && item == items->tiles_item) {
                set(&items->tiles_item_size, &items->tiles_item_sized);
            }
        }
    }
    return f.ok();
}

// Reads the 'meta' box's contents: false for a box that does not hold
// together, whose type is then in damaged.
bool read_meta(const std::uint8_t* data, const Box& meta, Items* items, char (&damaged)[5]) {
    std::memcpy(damaged, meta.type, 5);
    // A full box: its version and flags come first.
    if (meta.end - meta.body < 4) return false;
    Box iprp;
    bool has_iprp = false;
    const bool whole = each_box(data, meta.body + 4, meta.end, [&](const Box& box) {
        std::memcpy(damaged, box.type, 5);
        if (is(box, "pitm")) {
            Fields f(data, box.body, box.end);
            const unsigned id_size = f.number(1) == 0 ? 2 : 4;
            f.skip(3);
            items->primary = f.number(id_size);
            items->has_primary = f.ok();
            return f.ok();
        }
        if (is(box, "iloc")) return read_iloc(data, box, items);
        if (is(box, "iinf")) {
            Fields f(data, box.body, box.end);
            const unsigned count_size = f.number(1) == 0 ? 2 : 4;
            f.skip(3);
            const std::uint64_t count = f.number(count_size);
            if (count > items->count) items->count = count;
            return f.ok();
        }
        if (is(box, "iref")) return read_iref(data, box, items);
        if (is(box, "iprp")) {
            iprp = box;
            has_iprp = true;
        }
        return true;
    });
    if (!whole) return false;
    // The properties last, once the primary and the tiled item are known.
    if (!has_iprp) return true;
    std::memcpy(damaged, iprp.type, 5);
    Box ipma;
    bool has_ipma = false;
    return each_box(data, iprp.body, iprp.end, [&](const Box& box) {
        std::memcpy(damaged, box.type, 5);
        if (is(box, "ipco")) return read_ipco(data, box, items);
        if (is(box, "ipma")) {
            ipma = box;
            has_ipma = true;
        }
        return true;
    }) && (!has_ipma || (std::memcpy(damaged, ipma.type, 5), read_ipma(data, ipma, items)));
}

// The header step for the first head_size bytes of a file of file_size
// bytes (kUnknownSize for a stream): the top-level boxes, the 'meta' box
// whole among them, and within it what bounds the picture and libheif's
// work.
Inspection read_boxes(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                      const Reader& reader, Claim* claim) {
    const char* kind = "HEIF";
    format_of(head, head_size, &kind);
    const std::uint64_t end = file_size == kUnknownSize ? UINT64_MAX : file_size;
    const bool more = head_size < end;
    // The top-level boxes whose headers are in the bytes given.
    std::vector<Span> boxes;
    Box meta;
    bool has_meta = false;
    // A top-level box that does not fit where it lies is refused once it is
    // known to lie within the bytes the pictures need, and left alone past
    // them, where a file opened by name is never read.
    Header damage = Header::whole;
    std::uint64_t damage_at = UINT64_MAX;
    char damage_type[5] = {};
    const auto refuse_damage = [&] {
        if (damage == Header::past_end) {
            refuse(reader, "not a readable %s file (it ends inside its '%s' box)", kind, damage_type);
        } else {
            refuse(reader, "not a readable %s file (its boxes do not hold together at byte %llu)", kind,
                   static_cast<unsigned long long>(damage_at));
        }
        return Inspection::refused;
    };
    for (std::uint64_t at = 0; at < end;) {
        Box box;
        const Header header = box_at(head, at, head_size, end, &box);
        if (header == Header::short_of_bytes) break;
        if (header != Header::whole || (at == 0 && !is(box, "ftyp"))) {
            damage = header == Header::past_end ? Header::past_end : Header::broken;
            damage_at = at;
            std::memcpy(damage_type, box.type, 5);
            if (at == 0) return refuse_damage();
            break;
        }
        if (box.to_end && file_size == kUnknownSize) box.end = UINT64_MAX;
        boxes.push_back({box.start, box.end});
        if (is(box, "meta") && !has_meta) {
            meta = box;
            has_meta = true;
        }
        if (box.end == UINT64_MAX) break;
        at = box.end;
        if (boxes.size() > kMostReferences) break;
    }
    if (!has_meta && damage != Header::whole) return refuse_damage();
    if (!has_meta || meta.end > head_size) {
        if (more) return Inspection::need_more;
        refuse(reader, has_meta ? "not a readable %s file (it ends inside its 'meta' box)"
                                : "not a readable %s file (it has no 'meta' box, which would list its pictures)",
               kind);
        return Inspection::refused;
    }
    Items items;
    char damaged[5] = {};
    if (!read_meta(head, meta, &items, damaged)) {
        refuse(reader, "not a readable %s file (its '%s' box is damaged)", kind, damaged);
        return Inspection::refused;
    }
    if (items.count > kMostItems || items.references > kMostReferences) {
        refuse(reader, "%s file of %llu items and %llu references between them is refused (at most %llu and %llu)",
               kind, static_cast<unsigned long long>(items.count),
               static_cast<unsigned long long>(items.references), static_cast<unsigned long long>(kMostItems),
               static_cast<unsigned long long>(kMostReferences));
        return Inspection::refused;
    }
    if (!items.has_primary || !items.primary_sized) {
        refuse(reader, "not a readable %s file (%s)", kind,
               items.has_primary ? "its primary picture has no size ('ispe')" : "no primary picture ('pitm')");
        return Inspection::refused;
    }
    if (items.most_tiles > 0) {
        const ItemSize grid = items.tiles_item_sized ? items.tiles_item_size : items.primary_size;
        const std::uint64_t blocks = ((grid.width + kLeastTileSide - 1) / kLeastTileSide) *
                                     ((grid.height + kLeastTileSide - 1) / kLeastTileSide);
        if (items.most_tiles > std::max(blocks, kTilesAlwaysAllowed)) {
            refuse(reader, "%s picture of %llu x %llu pixels in %llu tiles is refused (at most one for each %llu x %llu "
                   "pixels)",
                   kind, static_cast<unsigned long long>(grid.width),
                   static_cast<unsigned long long>(grid.height),
                   static_cast<unsigned long long>(items.most_tiles),
                   static_cast<unsigned long long>(kLeastTileSide),
                   static_cast<unsigned long long>(kLeastTileSide));
            return Inspection::refused;
        }
    }
    ItemSize size = items.primary_size;
    if (items.primary_turned) std::swap(size.width, size.height);
    claim->width = static_cast<std::int64_t>(std::min<std::uint64_t>(size.width, INT64_MAX));
    claim->height = static_cast<std::int64_t>(std::min<std::uint64_t>(size.height, INT64_MAX));
    if (!check_picture_size(claim->width, claim->height, kind, reader)) return Inspection::refused;

    // The file's own extent: its 'meta' box and the top-level box that holds
    // the end of the furthest item.
    std::uint64_t extent = std::max(meta.end, items.furthest);
    for (const Span& box : boxes) {
        if (items.furthest > box.begin && items.furthest <= box.end && box.end != UINT64_MAX) {
            extent = std::max(extent, box.end);
        }
    }
    if (damage_at < extent) return refuse_damage();
    if (file_size != kUnknownSize && extent > file_size) {
        refuse(reader, "not a readable %s file (it ends at %llu bytes, inside its pictures' data up to %llu)",
               kind, static_cast<unsigned long long>(file_size), static_cast<unsigned long long>(extent));
        return Inspection::refused;
    }
    // Items that share their bytes make libheif hold them again for each.
    if (items.located_bytes > extent) {
        refuse(reader, "%s file's items hold %llu bytes, more than its %llu bytes (they share their data)",
               kind, static_cast<unsigned long long>(items.located_bytes),
               static_cast<unsigned long long>(extent));
        return Inspection::refused;
    }
    claim->most_bytes = extent;
    // Bytes past the file's boxes are left unread in a file, and refused
    // from a stream, which could go on without end.
    claim->larger_refused = file_size == kUnknownSize;
    return Inspection::claimed;
}

// libheif's words for a file it cannot parse, where its own would mislead.
const char* parse_failure(const heif_error& error) {
    if (error.subcode == heif_suberror_No_meta_box || error.subcode == heif_suberror_No_ftyp_box) {
        return "libheif cannot read its boxes";
    }
    return error.message;
}

bool has_decoder(heif_compression_format format, const char* id) {
    const heif_decoder_descriptor* decoders[16];
    const int n = heif_get_decoder_descriptors(format, decoders, 16);
    for (int i = 0; i < n; ++i) {
        if (std::strcmp(heif_decoder_descriptor_get_id_name(decoders[i]), id) == 0) return true;
    }
    return false;
}

}  // namespace

Inspection inspect_heif(const std::uint8_t* head, std::size_t head_size, std::uint64_t file_size,
                        const Reader& reader, Claim* claim) {
    return read_boxes(head, head_size, file_size, reader, claim);
}

bool decode_heif(const std::uint8_t* data, std::size_t size, const Reader& reader, Picture* picture) {
    // The same bounds as the header step, on any bytes.
    Claim claim;
    if (read_boxes(data, size, size, reader, &claim) != Inspection::claimed) return false;
    const char* kind = "HEIF";
    format_of(data, size, &kind);
    const Library library;
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) return refuse(reader, "no memory for the %s decoder", kind);
    // libheif sees the bytes a file opened by name is read to, and no more.
    const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(size, claim.most_bytes));
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data, used, nullptr);
    if (error.code != heif_error_Ok) {
        return refuse(reader, "not a readable %s file (%s)", kind, parse_failure(error));
    }
    heif_image_handle* primary = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &primary);
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(primary);
    if (error.code != heif_error_Ok) {
        return refuse(reader, "not a readable %s file (%s)", kind, parse_failure(error));
    }

    // The size after the file's own turns and crops: the size decoded.
    const std::int32_t width = heif_image_handle_get_width(handle.get());
    const std::int32_t height = heif_image_handle_get_height(handle.get());
    if (!check_picture_size(width, height, kind, reader)) return false;

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // dav1d, libheif's first choice for AV1, prints its complaints about a
    // damaged file to stderr; libaom keeps them to itself, so the refusal
    // stays one line.
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) return refuse(reader, "no memory for the %s decoder", kind);
    if (has_decoder(heif_compression_AV1, "aom")) options->decoder_id = "aom";
    heif_image* decoded_image = nullptr;
    error = heif_decode_image(handle.get(), &decoded_image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              options.get());
    const std::unique_ptr<heif_image, ImageDeleter> image(decoded_image);
    if (error.code != heif_error_Ok) return refuse(reader, "%s data cannot be decoded (%s)", kind, error.message);
    int pitch = 0;
    const std::uint8_t* rows = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &pitch);
    if (rows == nullptr || heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != height) {
        return refuse(reader, "%s data cannot be decoded (no picture of the size the file gives)", kind);
    }
    if (!allocate_picture(width, height, reader, picture)) return false;
    const int channels = alpha ? 4 : 3;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* in = rows + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
        // HEIF rows run top-down, the raster's bottom-up.
        std::uint8_t* out = picture->pixels.get() + static_cast<std::size_t>(height - 1 - y) * picture->stride;
        for (std::int32_t x = 0; x < width; ++x, in += channels, out += 3) {
            const std::uint32_t a = alpha ? in[3] : 255u;
            out[0] = over_white(in[2], a);
            out[1] = over_white(in[1], a);
            out[2] = over_white(in[0], a);
        }
    }

    // An ICC profile ("prof" or "rICC"); a colour description by numbers
    // (nclx) has been applied by libheif's conversion to RGB.
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle.get());
    if (profile != heif_color_profile_type_prof && profile != heif_color_profile_type_rICC) return true;
    const std::size_t icc_size = heif_image_handle_get_raw_color_profile_size(handle.get());
    const HeapPtr<std::uint8_t> icc(static_cast<std::uint8_t*>(heap_alloc(icc_size == 0 ? 1 : icc_size)));
    if (!icc) return refuse(reader, "no memory for the colour profile");
    if (icc_size == 0 || heif_image_handle_get_raw_color_profile(handle.get(), icc.get()).code != heif_error_Ok) {
        return true;
    }
    return convert_to_srgb(icc.get(), icc_size, reader, picture);
}

}  // namespace posterink::formats
