// Compression 5, LZW: 9- to 12-bit codes, 256 clears the table, 257 ends the data, most
// significant bit first, the code width growing one code early (TIFF 6.0 section 13). A
// strip that starts 0x00 0x01 is of the old bit order (least significant bit first, the width
// growing on time), which libtiff still reads, and so is read that way too.
//
// Each code's string is kept as where it already stands in the output and its length: a
// new entry is the previous string and the first byte of the next, which follows it there.
// So a code is one copy, and no string is ever built backwards.
//
// As libtiff decodes: the data may end without code 257 (it ends where the bits do); the
// piece full ends it, whatever follows; data that ends before the piece is full, a code past
// the next free entry, and a table that outgrows its room fail.
#include "tifflb/codec/list.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr unsigned CLEAR = 256, END = 257, FIRST = 258;
constexpr unsigned MIN_BITS = 9, MAX_BITS = 12;
// Entries a table may take before a clear: the codes of 12 bits and libtiff's spare room
// for writers that clear late.
constexpr unsigned TABLE = 4096 + 1023;

struct entry {
    const uint8_t* string;  // in the output, or in `literals` for the codes 0 to 255
    uint32_t length;        // 0 for the clear and end codes
};

// Each byte value once, and room to read a word past the last.
constexpr auto literals = [] {
    std::array<uint8_t, 256 + 16> a{};
    for (unsigned i = 0; i < 256; ++i)
        a[i] = uint8_t(i);
    return a;
}();

// Codes from the data, in either bit order.
template <bool Lsb>
struct bit_reader {
    const uint8_t* p;
    const uint8_t* end;
    uint64_t bits = 0;
    unsigned count = 0;  // bits held in `bits`

    // The next code of n bits, or END where the data has fewer bits left.
    unsigned next(unsigned n)
    {
        if (count < n) {
            if (end - p >= 8) {
                uint64_t v;
                std::memcpy(&v, p, 8);
                if constexpr (Lsb) {
                    v = le(v);
                    bits |= v << count;
                } else {
                    v = be(v);
                    bits |= v >> count;
                }
                p += (63 - count) >> 3;
                count |= 56;
            } else {
                while (count <= 56 && p < end) {
                    if constexpr (Lsb)
                        bits |= uint64_t(*p++) << count;
                    else
                        bits |= uint64_t(*p++) << (56 - count);
                    count += 8;
                }
                if (count < n)
                    return END;
            }
        }
        unsigned code;
        if constexpr (Lsb) {
            code = unsigned(bits & ((1u << n) - 1));
            bits >>= n;
        } else {
            code = unsigned(bits >> (64 - n));
            bits <<= n;
        }
        count -= n;
        return code;
    }

    static uint64_t be(uint64_t v)
    {
        if constexpr (std::endian::native == std::endian::little)
            return __builtin_bswap64(v);
        return v;
    }
    static uint64_t le(uint64_t v)
    {
        if constexpr (std::endian::native == std::endian::big)
            return __builtin_bswap64(v);
        return v;
    }
};

// Copies a string that ends at or before op, in words where the piece has room for the
// last one: what a word writes past the string, the strings after it overwrite.
inline void copy_string(uint8_t* op, const uint8_t* src, size_t length, size_t room)
{
    if (length + 16 <= room && length <= 64) {
        // A word may reach into what it writes (a string just before op): read, then write.
        for (size_t i = 0; i < length; i += 16) {
            uint8_t word[16];
            std::memcpy(word, src + i, 16);
            std::memcpy(op + i, word, 16);
        }
    } else {
        std::memcpy(op, src, length);
    }
}

template <bool Lsb>
const char* run(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    // The old order grows the width when the next entry no longer fits it, the new one a
    // code earlier.
    constexpr unsigned early = Lsb ? 0 : 1;
    entry table[TABLE];
    for (unsigned c = 0; c < CLEAR; ++c)
        table[c] = {literals.data() + c, 1};
    table[CLEAR] = table[END] = {nullptr, 0};
    bit_reader<Lsb> reader{in, in + in_size};
    uint8_t* op = out;
    uint8_t* const out_end = out + out_size;
    unsigned bits = MIN_BITS;
    unsigned next_free = FIRST;
    unsigned grow_at = (1u << MIN_BITS) - early;
    const uint8_t* previous = nullptr;  // the last string written, and its length
    uint32_t previous_length = 0;
    while (op < out_end) {
        const unsigned code = reader.next(bits);
        const size_t room = size_t(out_end - op);
        const entry* e = nullptr;
        if (code < next_free) {
            e = &table[code];
            if (e->length == 0) {
                if (code == END)
                    break;
                // A clear, and the literal that starts the new table.
                unsigned first;
                do {
                    bits = MIN_BITS;
                    next_free = FIRST;
                    grow_at = (1u << MIN_BITS) - early;
                    first = reader.next(bits);
                } while (first == CLEAR);
                if (first == END)
                    break;
                if (first > CLEAR)
                    return "LZW code out of range";
                previous = op;
                previous_length = 1;
                *op++ = uint8_t(first);
                continue;
            }
        } else if (code != next_free) {
            return "LZW code out of range";
        }
        if (previous_length == 0)
            return "LZW data without a first clear";
        if (next_free >= TABLE)
            return "LZW table overflow";
        uint32_t length;
        if (e) {
            length = e->length;
            if (length > room) {
                std::memcpy(op, e->string, room);
                return nullptr;
            }
            copy_string(op, e->string, length, room);
        } else {
            // The entry being made: the previous string and its own first byte.
            length = previous_length + 1;
            if (length > room) {
                std::memcpy(op, previous, room);  // room <= previous_length: no first byte needed
                return nullptr;
            }
            copy_string(op, previous, previous_length, room);
            op[previous_length] = previous[0];
        }
        table[next_free] = {previous, previous_length + 1};
        if (++next_free >= grow_at && bits < MAX_BITS) {
            ++bits;
            grow_at = (1u << bits) - early;
        }
        previous = op;
        previous_length = length;
        op += length;
    }
    return op == out_end ? nullptr : "LZW data cut short";
}

const char* decode(const tf_piece&, const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size)
{
    if (in_size >= 2 && in[0] == 0 && (in[1] & 1))
        return run<true>(in, in_size, out, out_size);
    return run<false>(in, in_size, out, out_size);
}

}  // namespace

const tf_codec codec_lzw = {5, "LZW", false, true, tf_samples_as_stored, decode};
