// One codec of the extended reader (FUZZ_COMPRESSION) on bytes: four bytes of the piece's
// shape (width, rows, depth and predictor, byte order), then its stored data, decoded into
// a buffer of exactly the piece's size and the predictor undone where the codec takes one.
#include "tifflb/codec/codec.h"

#include <cstdlib>
#include <vector>

namespace {

struct shape {
    uint16_t bits, samples, predictor;
};

constexpr shape shapes[] = {
    {8, 1, 1},  {8, 3, 2},  {16, 1, 2}, {16, 3, 2}, {32, 2, 2}, {64, 1, 2},  {16, 1, 3},
    {24, 3, 3}, {32, 1, 3}, {64, 2, 3}, {1, 1, 1},  {4, 1, 1},  {12, 3, 1},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const shape& s = shapes[data[2] % (sizeof shapes / sizeof shapes[0])];
    tf_piece piece{};
    piece.width = 1 + data[0] % 64u;
    piece.rows = 1 + data[1] % 32u;
    piece.bits = s.bits;
    piece.samples = s.samples;
    piece.photometric = s.samples == 3 ? 2 : 1;
    piece.fill_order = 1;
    piece.big_endian = data[3] & 1;
    piece.ycbcr_sub[0] = piece.ycbcr_sub[1] = 2;
    const tf_codec* codec = tf_codec_of(FUZZ_COMPRESSION);
    if (!codec)
        std::abort();
    // The stored data ends where the fuzzer's buffer does, so a read past it is caught.
    std::vector<uint8_t> out(tf_piece_row_bytes(piece, codec->samples_out(piece)) * piece.rows);
    const char* why = codec->decode(piece, data + 4, size - 4, out.data(), out.size());
    if (why && !*why)
        std::abort();  // a failure names its reason
    if (!why && codec->predicted && s.predictor > 1 && !tf_unpredict(piece, s.predictor, out.data(), out.size()))
        std::abort();  // every shape here is one libtiff undoes
    return 0;
}
