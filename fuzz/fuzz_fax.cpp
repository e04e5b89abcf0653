// The facsimile codecs on any strip: every coding, fill order and option, rows of any width
// up to 65535 pixels, into a buffer of exactly the piece's size.
#include "fuzz/fax_input.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tf_piece piece;
    uint16_t compression;
    if (!fax_input_piece(data, size, piece, compression))
        return 0;
    const size_t out_size = tf_piece_row_bytes(piece, 1) * piece.rows;
    if (out_size > (size_t(1) << 24))
        return 0;
    std::vector<uint8_t> out(out_size);
    const char* why = tf_codec_of(compression)->decode(piece, data + fax_input_head,
                                                       size - fax_input_head, out.data(), out.size());
    if (why && !*why)
        std::abort();  // a reason says something
    return 0;
}
