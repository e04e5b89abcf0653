// The extended reader's record of one directory: every field the extended display needs,
// decoded wherever it stands, with its 64-bit offsets (BigTIFF) and any number of strips or
// tiles. The TF_ globals keep the fields as the file stores them, for the furniture and the
// tag dump.
#pragma once
#include <cstdint>
#include <vector>

struct tf_ext_record {
    uint64_t dir = 0;          // where the directory stands
    uint64_t file_size = 0;
    uint32_t width = 0, length = 0;
    uint16_t bits = 1, spp = 1, compression = 1, photometric = 1, planar = 1, predictor = 1;
    uint16_t fill_order = 1, orientation = 1, sample_format = 1, inkset = 1, extra = 0;
    bool photometric_given = false;
    bool bits_differ = false, formats_differ = false;
    uint32_t rows_per_strip = 0xFFFFFFFFu;
    bool tiled = false;
    uint32_t tile_width = 0, tile_length = 0;
    bool offsets_given = false, counts_given = false;
    std::vector<uint64_t> offsets, counts;  // strips or tiles, as the tags list them
    uint64_t colormap_at = 0;
    uint64_t colormap_count = 0;
    float luma[3] = {0.299f, 0.587f, 0.114f};
    float ref_bw[6] = {0, 255, 128, 255, 128, 255};
    bool ref_bw_given = false;
    uint16_t sub[2] = {2, 2};
    uint32_t t4 = 0, t6 = 0;
    uint64_t tables_at = 0;
    uint32_t tables_size = 0;
    const char* cut = nullptr;  // why decoding stopped early (a damaged directory)
};

// The library's own, not shown to programs as the names of tifflb.h are.
#define TF_INTERNAL [[gnu::visibility("hidden")]]

TF_INTERNAL extern tf_ext_record tf_ext;

// Whether the extended mode is on; whether the open file's header says BigTIFF (43).
bool tf_extended_on();
TF_INTERNAL extern bool tf_big_file;

// Where the last tf_read_ifd began and on which handle: the directory tf_extended_shows
// looks at again.
TF_INTERNAL extern uint64_t tf_last_dir;
TF_INTERNAL extern int16_t tf_last_handle;

// Decodes the directory at `at` into tf_ext and, unless quiet, the TF_ globals as stored.
// Quiet: no message, nothing of the TF_ globals changed. Returns false when not even its
// entry count can be read. `next` receives the directory's link.
bool tf_ext_decode(uint64_t at, bool quiet, uint64_t& next);

// The reason the directory in tf_ext cannot be shown, in the words of a message; nullptr
// when it can. `buf` holds a composed text.
const char* tf_ext_refusal(char (&buf)[96]);

// The extended tf_read_ifd and tf_display_image.
int tf_ext_read_ifd();
void tf_ext_display(int16_t x0, int16_t y0);

// The file's header read again without messages: byte order, BigTIFF, first directory.
bool tf_ext_header(int16_t& order, bool& big, uint64_t& first);

// The file's bytes at an offset, without messages; false when they are not all there.
bool tf_ext_read_at(uint64_t at, void* buf, uint64_t n);

// Colour samples of a pixel for a photometric interpretation: 3 for RGB and YCbCr, 4 for
// CMYK, 1 otherwise.
uint16_t tf_ext_colour_samples(uint16_t photometric);
