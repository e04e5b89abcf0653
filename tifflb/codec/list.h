// The codecs' entries, each defined in its own file, for the list in codecs.cpp (named
// outside tf_, which the shared library shows to programs).
#pragma once
#include "tifflb/codec/codec.h"

// Samples per pixel as stored: every codec but JPEG's hands back what the file holds.
uint16_t tf_samples_as_stored(const tf_piece& piece);

extern const tf_codec codec_none;
extern const tf_codec codec_packbits;
extern const tf_codec codec_lzw;
extern const tf_codec codec_deflate;
extern const tf_codec codec_adobe_deflate;
extern const tf_codec codec_lzma;
extern const tf_codec codec_zstd;
extern const tf_codec codec_fax_rle;
extern const tf_codec codec_fax_rle_word;
extern const tf_codec codec_fax3;
extern const tf_codec codec_fax4;
extern const tf_codec codec_jpeg;
extern const tf_codec codec_webp;
