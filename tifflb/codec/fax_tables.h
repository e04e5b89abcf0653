// The code tables of facsimile coding (ITU-T T.4 and T.6): the run-length codes of white
// and black runs, terminating and make-up, the extended make-up codes both colours share,
// and the two-dimensional mode codes; and from them, at compile time, the lookup tables the
// decoders index with the next 12 or 13 bits of the stream.
#pragma once
#include <array>
#include <cstdint>

namespace fax {

struct code {
    uint16_t bits;    // the code, most significant bit first, in its low `length` bits
    uint8_t length;
    uint16_t value;   // run length, or the mode
};

constexpr code white_codes[] = {
    {0x35, 8, 0}, {0x07, 6, 1}, {0x07, 4, 2}, {0x08, 4, 3}, {0x0B, 4, 4}, {0x0C, 4, 5},
    {0x0E, 4, 6}, {0x0F, 4, 7}, {0x13, 5, 8}, {0x14, 5, 9}, {0x07, 5, 10}, {0x08, 5, 11},
    {0x08, 6, 12}, {0x03, 6, 13}, {0x34, 6, 14}, {0x35, 6, 15}, {0x2A, 6, 16}, {0x2B, 6, 17},
    {0x27, 7, 18}, {0x0C, 7, 19}, {0x08, 7, 20}, {0x17, 7, 21}, {0x03, 7, 22}, {0x04, 7, 23},
    {0x28, 7, 24}, {0x2B, 7, 25}, {0x13, 7, 26}, {0x24, 7, 27}, {0x18, 7, 28}, {0x02, 8, 29},
    {0x03, 8, 30}, {0x1A, 8, 31}, {0x1B, 8, 32}, {0x12, 8, 33}, {0x13, 8, 34}, {0x14, 8, 35},
    {0x15, 8, 36}, {0x16, 8, 37}, {0x17, 8, 38}, {0x28, 8, 39}, {0x29, 8, 40}, {0x2A, 8, 41},
    {0x2B, 8, 42}, {0x2C, 8, 43}, {0x2D, 8, 44}, {0x04, 8, 45}, {0x05, 8, 46}, {0x0A, 8, 47},
    {0x0B, 8, 48}, {0x52, 8, 49}, {0x53, 8, 50}, {0x54, 8, 51}, {0x55, 8, 52}, {0x24, 8, 53},
    {0x25, 8, 54}, {0x58, 8, 55}, {0x59, 8, 56}, {0x5A, 8, 57}, {0x5B, 8, 58}, {0x4A, 8, 59},
    {0x4B, 8, 60}, {0x32, 8, 61}, {0x33, 8, 62}, {0x34, 8, 63},
    {0x1B, 5, 64}, {0x12, 5, 128}, {0x17, 6, 192}, {0x37, 7, 256}, {0x36, 8, 320},
    {0x37, 8, 384}, {0x64, 8, 448}, {0x65, 8, 512}, {0x68, 8, 576}, {0x67, 8, 640},
    {0xCC, 9, 704}, {0xCD, 9, 768}, {0xD2, 9, 832}, {0xD3, 9, 896}, {0xD4, 9, 960},
    {0xD5, 9, 1024}, {0xD6, 9, 1088}, {0xD7, 9, 1152}, {0xD8, 9, 1216}, {0xD9, 9, 1280},
    {0xDA, 9, 1344}, {0xDB, 9, 1408}, {0x98, 9, 1472}, {0x99, 9, 1536}, {0x9A, 9, 1600},
    {0x18, 6, 1664}, {0x9B, 9, 1728},
};

constexpr code black_codes[] = {
    {0x37, 10, 0}, {0x02, 3, 1}, {0x03, 2, 2}, {0x02, 2, 3}, {0x03, 3, 4}, {0x03, 4, 5},
    {0x02, 4, 6}, {0x03, 5, 7}, {0x05, 6, 8}, {0x04, 6, 9}, {0x04, 7, 10}, {0x05, 7, 11},
    {0x07, 7, 12}, {0x04, 8, 13}, {0x07, 8, 14}, {0x18, 9, 15}, {0x17, 10, 16},
    {0x18, 10, 17}, {0x08, 10, 18}, {0x67, 11, 19}, {0x68, 11, 20}, {0x6C, 11, 21},
    {0x37, 11, 22}, {0x28, 11, 23}, {0x17, 11, 24}, {0x18, 11, 25}, {0xCA, 12, 26},
    {0xCB, 12, 27}, {0xCC, 12, 28}, {0xCD, 12, 29}, {0x68, 12, 30}, {0x69, 12, 31},
    {0x6A, 12, 32}, {0x6B, 12, 33}, {0xD2, 12, 34}, {0xD3, 12, 35}, {0xD4, 12, 36},
    {0xD5, 12, 37}, {0xD6, 12, 38}, {0xD7, 12, 39}, {0x6C, 12, 40}, {0x6D, 12, 41},
    {0xDA, 12, 42}, {0xDB, 12, 43}, {0x54, 12, 44}, {0x55, 12, 45}, {0x56, 12, 46},
    {0x57, 12, 47}, {0x64, 12, 48}, {0x65, 12, 49}, {0x52, 12, 50}, {0x53, 12, 51},
    {0x24, 12, 52}, {0x37, 12, 53}, {0x38, 12, 54}, {0x27, 12, 55}, {0x28, 12, 56},
    {0x58, 12, 57}, {0x59, 12, 58}, {0x2B, 12, 59}, {0x2C, 12, 60}, {0x5A, 12, 61},
    {0x66, 12, 62}, {0x67, 12, 63},
    {0x0F, 10, 64}, {0xC8, 12, 128}, {0xC9, 12, 192}, {0x5B, 12, 256}, {0x33, 12, 320},
    {0x34, 12, 384}, {0x35, 12, 448}, {0x6C, 13, 512}, {0x6D, 13, 576}, {0x4A, 13, 640},
    {0x4B, 13, 704}, {0x4C, 13, 768}, {0x4D, 13, 832}, {0x72, 13, 896}, {0x73, 13, 960},
    {0x74, 13, 1024}, {0x75, 13, 1088}, {0x76, 13, 1152}, {0x77, 13, 1216},
    {0x52, 13, 1280}, {0x53, 13, 1344}, {0x54, 13, 1408}, {0x55, 13, 1472},
    {0x5A, 13, 1536}, {0x5B, 13, 1600}, {0x64, 13, 1664}, {0x65, 13, 1728},
};

// Make-up codes of both colours for runs past 1728.
constexpr code extended_codes[] = {
    {0x08, 11, 1792}, {0x0C, 11, 1856}, {0x0D, 11, 1920}, {0x12, 12, 1984}, {0x13, 12, 2048},
    {0x14, 12, 2112}, {0x15, 12, 2176}, {0x16, 12, 2240}, {0x17, 12, 2304}, {0x1C, 12, 2368},
    {0x1D, 12, 2432}, {0x1E, 12, 2496}, {0x1F, 12, 2560},
};

// End of line, 000000000001, known by its eleven zeros (any longer run of zeros is fill
// before it): a run value no run can have. The 1 is left to the search for the next row.
constexpr uint16_t eol_value = 4095;
constexpr code eol_code = {0x000, 11, eol_value};

// The two-dimensional modes; a vertical mode's value is vertical + its offset (-3 to 3).
// Seven zeros there begin an end of line; 0000001 begins an extension, of which 111 would
// be the uncompressed mode.
enum mode : uint16_t { pass = 0, horizontal = 1, vertical = 5, end_of_line = 9, extension = 10 };
constexpr code mode_codes[] = {
    {0x0, 7, end_of_line}, {0x1, 7, extension},
    {0x1, 4, pass}, {0x1, 3, horizontal}, {0x1, 1, vertical},
    {0x3, 3, vertical + 1}, {0x03, 6, vertical + 2}, {0x03, 7, vertical + 3},
    {0x2, 3, vertical - 1}, {0x02, 6, vertical - 2}, {0x02, 7, vertical - 3},
};
// The uncompressed mode's entry among the runs, 000000001111.
constexpr unsigned uncompressed_1d = 0x00F;

// An entry is a code's length in its low 4 bits (0: no code starts so) and its value above.
template <unsigned Bits>
using table = std::array<uint16_t, size_t(1) << Bits>;

template <unsigned Bits, size_t N>
constexpr void put(table<Bits>& t, const code (&codes)[N])
{
    for (const code& c : codes) {
        const size_t first = size_t(c.bits) << (Bits - c.length);
        for (size_t k = 0; k < size_t(1) << (Bits - c.length); ++k) {
            if (t[first + k] != 0)
                throw "two codes share a prefix";
            t[first + k] = uint16_t(c.value << 4 | c.length);
        }
    }
}

// One colour's runs, with the codes both colours share.
template <unsigned Bits, size_t N>
constexpr table<Bits> make_runs(const code (&codes)[N])
{
    table<Bits> t{};
    put<Bits>(t, codes);
    put<Bits>(t, extended_codes);
    put<Bits>(t, {eol_code});
    return t;
}

constexpr table<7> make_modes()
{
    table<7> t{};
    put<7>(t, mode_codes);
    return t;
}

inline constexpr table<12> white = make_runs<12>(white_codes);
inline constexpr table<13> black = make_runs<13>(black_codes);
inline constexpr table<7> modes = make_modes();

}  // namespace fax
