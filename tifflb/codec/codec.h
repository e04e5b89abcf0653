// The extended reader's codecs: one strip or tile of stored bytes into the bytes an
// uncompressed file would hold for it, exactly as libtiff decodes them. One codec per file
// of this folder, found by its Compression value; the reader does the rest (fill order,
// predictor, planes, tiles, the conversions to what the display draws).
#pragma once
#include <cstddef>
#include <cstdint>

// One strip or tile, as the directory describes it.
struct tf_piece {
    uint32_t width;            // pixels in a row of the piece (the image width for a strip)
    uint32_t rows;             // rows in the piece
    uint16_t bits;             // bits per sample
    uint16_t samples;          // samples per pixel in the piece (1 for a plane of a planar image)
    uint16_t photometric;      // as stored
    uint16_t fill_order;       // 1 or 2
    bool big_endian;           // the file's byte order ("MM")
    uint32_t t4_options;       // T4Options, 0 when absent
    uint32_t t6_options;       // T6Options, 0 when absent
    const uint8_t* tables;     // JPEGTables, nullptr when absent
    uint32_t tables_size;
    uint16_t ycbcr_sub[2];     // YCbCrSubSampling (2, 2 when absent)
};

// Bytes of one decoded row of the piece: every sample of every pixel, rounded up to a byte.
inline size_t tf_piece_row_bytes(const tf_piece& p, uint16_t samples_out)
{
    return (uint64_t(p.width) * samples_out * p.bits + 7) / 8;
}

// Decodes `in` (in_size bytes, already bit-reversed by the reader for FillOrder 2 unless the
// codec says it reverses itself) into `out`, which holds out_size bytes: the piece's rows,
// each tf_piece_row_bytes long. Returns nullptr when all of out was filled, or the reason it
// was not, in a few words for the screen ("LZW code out of range"). Allocates nothing per row.
using tf_decode_fn = const char* (*)(const tf_piece& piece, const uint8_t* in, size_t in_size,
                                     uint8_t* out, size_t out_size);

struct tf_codec {
    uint16_t compression;      // the Compression value
    const char* name;          // "LZW", "Deflate", ... for messages
    bool own_fill_order;       // the codec reads FillOrder 2 itself (the fax codecs)
    bool predicted;            // libtiff applies the Predictor after it (LZW, Deflate, LZMA, ZSTD)
    // Samples per pixel the codec hands back for a piece of `samples` stored ones: the same,
    // except JPEG YCbCr, which libjpeg gives as RGB (3).
    uint16_t (*samples_out)(const tf_piece& piece);
    tf_decode_fn decode;
};

// The codec for a Compression value; nullptr for one this build cannot decode (the page has
// no libraries, for instance), which the reader refuses naming it.
const tf_codec* tf_codec_of(uint16_t compression);

// Undoes Predictor 2 (horizontal differencing, 8, 16 or 32 bits) or 3 (floating point) on
// decoded rows of the piece, in place; samples in the file's byte order before and after.
// False for a predictor or depth libtiff refuses.
bool tf_unpredict(const tf_piece& piece, uint16_t predictor, uint8_t* data, size_t size);
