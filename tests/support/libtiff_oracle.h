// libtiff as the oracle of the extended reader's codecs: every strip or tile of a directory,
// its stored bytes and the bytes libtiff decodes it to, and the same piece decoded by ours.
// Only the tests link libtiff.
#pragma once
#include "tifflb/codec/codec.h"

#include <cstdint>
#include <string>
#include <vector>

struct oracle_piece {
    uint32_t index = 0;            // strip or tile number, as libtiff counts them
    tf_piece piece = {};           // what our codecs are told of it
    uint16_t compression = 1;
    uint16_t predictor = 1;
    std::vector<uint8_t> raw;      // as stored in the file
    std::vector<uint8_t> decoded;  // as libtiff decodes it (JPEG YCbCr in its RGB colour mode)
    bool libtiff_ok = false;       // false where libtiff itself failed to decode it
};

// Every piece of directory `page` (0 = the first) of the file, or an empty list with `why`
// set when libtiff cannot open it. Owns a copy of JPEGTables for the pieces' `tables`.
struct oracle_file {
    std::vector<oracle_piece> pieces;
    std::vector<uint8_t> tables;
    std::string why;
};
oracle_file oracle_read(const std::string& path, int page = 0);

// The piece through our pipeline: bits reversed for FillOrder 2 unless the codec reads it
// itself, decoded into out (sized as libtiff's), the predictor undone where libtiff undoes
// it. nullptr when it decoded, or the reason (including "no codec").
const char* oracle_decode_ours(const oracle_piece& p, std::vector<uint8_t>& out);

// The file libtiff decodes `source` to, in the faithful form (kit/faithful_form.h):
// `tiffcp -c none -p contig -s` (`tiff2rgba -c none` for YCbCr), read back by libtiff and
// converted; written as dir/name. Its path, or "" with `why` set when libtiff cannot read it.
std::string oracle_faithful_file(const std::string& source, const std::string& dir,
                                 const std::string& name, std::string& why);
