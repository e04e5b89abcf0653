// The facsimile codecs (TIFF 6.0 sections 10 and 11, ITU-T T.4 and T.6): Modified Huffman
// (Compression 2, and 32771 with rows on 16-bit words), Group 3 one- and two-dimensional
// (3, T4Options) and Group 4 (4, T6Options). Each row is decoded as the positions where its
// colour changes, against the row above held the same way, and drawn as spans: white runs
// as 0 bits and black runs as 1 bits whatever the PhotometricInterpretation, as libtiff
// hands them back. The codecs read FillOrder 2 themselves.
#include "tifflb/codec/list.h"
#include "tifflb/codec/fax_tables.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Bits of the strip, most significant first, up to 63 of them ahead in `acc`, filled eight
// bytes at a time. Past the end the stream reads as zeros, which `pad` counts.
template <bool Reversed>
struct bit_reader {
    const uint8_t* p;
    const uint8_t* end;
    const uint8_t* begin;
    uint64_t acc = 0;
    unsigned n = 0;     // bits held in acc, from its top
    uint64_t pad = 0;   // zero bits put in past the end
    uint64_t fetched = 0;  // bits libtiff's reader has taken in at this point

    static uint64_t bytes_reversed(uint64_t w)
    {
        w = (w >> 1 & 0x5555555555555555u) | (w & 0x5555555555555555u) << 1;
        w = (w >> 2 & 0x3333333333333333u) | (w & 0x3333333333333333u) << 2;
        return (w >> 4 & 0x0F0F0F0F0F0F0F0Fu) | (w & 0x0F0F0F0F0F0F0F0Fu) << 4;
    }

    void refill()
    {
        if (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if constexpr (std::endian::native == std::endian::little)
                w = __builtin_bswap64(w);
            if constexpr (Reversed)
                w = bytes_reversed(w);
            acc |= w >> n;
            p += (63 - n) >> 3;
            n |= 56;
            return;
        }
        while (n <= 48) {
            uint64_t b = 0;
            if (p < end) {
                b = *p++;
                if constexpr (Reversed)
                    b = bytes_reversed(b);
            } else {
                pad += 8;
            }
            acc |= b << (56 - n);
            n += 8;
        }
    }
    void need(unsigned k)
    {
        if (n < k)
            refill();
    }
    uint32_t peek(unsigned k) const { return uint32_t(acc >> (64 - k)); }
    void skip(unsigned k)
    {
        acc <<= k;
        n -= k;
    }
    // Bits taken that the strip does not hold.
    bool past_end() const { return pad > n; }
    uint64_t position() const { return uint64_t(p - begin) * 8 + pad - n; }

    // libtiff's reader at the same point, which is where a strip ends for libtiff: it fetches
    // a byte only where a code needs more bits than it holds, and past the end takes zeros
    // for the bits it lacks, unless it holds none: then the data has ended. Followed from
    // the start where rows sit on words (its bits decide where they start), else over the
    // last bytes only. False where the data has ended.
    template <bool Always = false>
    bool has(unsigned k)
    {
        if (!Always && end - p >= 8)
            return true;
        const uint64_t at = position(), size = uint64_t(end - begin) * 8;
        if (fetched < at)
            fetched = (at + 7) / 8 * 8;
        if (fetched - at >= k)
            return true;
        if (fetched >= size) {
            if (fetched == at)
                return false;
            fetched = at + k;
            return true;
        }
        fetched += 8;
        if (fetched - at < k)
            fetched = fetched >= size ? at + k : fetched + 8;
        return true;
    }
    // Rows on bytes or words as libtiff finds them: it drops the bits it holds down to a
    // multiple of `bits`, and for words a byte more where none are left on an odd byte.
    void align(unsigned bits)
    {
        const uint64_t at = position();
        if (fetched < at)
            fetched = (at + 7) / 8 * 8;
        unsigned k = unsigned((fetched - at) % bits);
        if (bits == 16 && fetched - at == k && fetched % 16) {
            k += 8;
            fetched += 8;
        }
        need(24);
        skip(k);
    }
};

enum class kind { rle, rle_word, g3, g4 };

enum class end { done, eol, bad, uncompressed, full, data };

// One row's colour changes: even entries turn white to black, odd ones black to white.
// Entries past the row are kept as width + 1, so that no sum outruns 32 bits.
struct changes {
    uint32_t* at;
    uint32_t n = 0;
    uint32_t cap;
    uint32_t width;

    bool push(int64_t x)
    {
        if (n == cap)
            return false;
        at[n++] = uint32_t(std::min<int64_t>(x, int64_t(width) + 1));
        return true;
    }
    int64_t last() const { return n ? at[n - 1] : 0; }
    // A row that ran past its end loses the runs that did; one that stopped short ends in
    // white, or at an end of line among two-dimensional codes in the colour after its last
    // change (libtiff's choices). Then ends of row for the next row's look-ups. False where
    // the row was not its width.
    bool close(bool white_after)
    {
        const bool whole = last() == width;
        while (n && at[n - 1] > width)
            --n;
        if (white_after && last() < width && (n & 1))
            at[n++] = uint32_t(last());
        std::fill(at + n, at + n + 6, width);
        return whole;
    }
};

// A run of one colour: make-up codes, then its terminating code. Where no code comes, the
// status, and as the length the make-up codes' sum so far, which libtiff keeps as a run.
struct run_result {
    int64_t length;
    end status;
};

template <unsigned Bits, bool Words = false, bool R>
[[gnu::always_inline]] inline run_result run(bit_reader<R>& br, const fax::table<Bits>& t)
{
    int64_t total = 0;
    for (;;) {
        if (!br.template has<Words>(Bits))
            return {total, end::data};
        br.need(Bits);
        const uint16_t e = t[br.peek(Bits)];
        if (!(e & 15))  // no code: nothing is taken, and the row ends here
            return {total, br.peek(12) == fax::uncompressed_1d ? end::uncompressed : end::bad};
        br.skip(e & 15);
        const uint32_t v = e >> 4;
        if (v == fax::eol_value)
            return {total, end::eol};
        total = std::min<int64_t>(total + v, int64_t(1) << 40);
        if (v < 64)
            return {total, end::done};
    }
}

template <bool Words, bool R>
end row_1d(bit_reader<R>& br, changes& cur)
{
    const int64_t width = cur.width;
    int64_t a0 = 0;
    for (;;) {
        int64_t lengths = 0;
        for (uint32_t colour = 0; colour < 2; ++colour) {
            const run_result r = colour ? run<13, Words>(br, fax::black) : run<12, Words>(br, fax::white);
            if (r.status != end::done) {
                if (r.length && r.status != end::data && !cur.push(a0 + r.length))
                    return end::full;
                return r.status;
            }
            a0 += r.length;
            lengths += r.length;
            if (!cur.push(a0))
                return end::full;
            if (a0 >= width)
                return end::done;
        }
        // A white and a black run of nothing: no change at all.
        if (lengths == 0)
            cur.n -= 2;
    }
}

// The row against the one above it (T.4 section 4.2.1.3). b1 is ref[i]: the first change
// of the reference row to the right of a0 that goes to the colour opposite to a0's. Where
// the row stops early, a run the pass mode has begun stays as a change, as libtiff keeps it.
template <bool R>
[[gnu::always_inline]] inline end row_2d_here(bit_reader<R>& br, const uint32_t* ref, changes& cur)
{
    const int64_t width = cur.width;
    int64_t a0 = -1;  // before the first pixel; runs count from 0
    uint32_t colour = 0;
    size_t i = 0;
    bool passed = false;
    // Where the row stops early: `at` is where it had come to. A bad code keeps a run begun
    // as a change; at an end of line or of the data, libtiff adds a run of what was left
    // of the row from the last change instead.
    auto stop = [&](end e, int64_t at) {
        if (e == end::data || e == end::eol)
            at = at < width ? cur.last() + (width - at) : 0;
        if (at > 0 && !cur.push(at))
            return end::full;
        return e;
    };
    while (a0 < width) {
        if (!br.has(7))
            return stop(end::data, std::max<int64_t>(a0, 0));
        br.need(13);
        if (br.peek(1)) {
            // Vertical 0, most codes of a page: b1 itself, and the next b1 past it.
            br.skip(1);
            if (int64_t(ref[i]) < a0)
                return stop(end::bad, passed ? a0 : 0);
            a0 = ref[i];
            if (!cur.push(a0))
                return end::full;
            colour ^= 1;
            passed = false;
            for (++i; ref[i] <= a0 && ref[i] < width;)
                i += 2;
            continue;
        }
        const uint16_t e = fax::modes[br.peek(7)];
        if (!(e & 15))
            return stop(end::bad, passed ? a0 : 0);
        br.skip(e & 15);
        const uint32_t m = e >> 4;
        const int64_t start = std::max<int64_t>(a0, 0);
        if (m == fax::pass) {
            a0 = ref[i + 1];
            i += 2;
            passed = true;
        } else if (m == fax::horizontal) {
            const run_result r1 = colour ? run<13>(br, fax::black) : run<12>(br, fax::white);
            if (r1.status == end::data)
                return stop(end::data, start + r1.length);
            if (r1.status != end::done)
                return stop(r1.status == end::eol ? end::bad : r1.status,
                            r1.length || passed ? start + r1.length : 0);
            if (!cur.push(start + r1.length))
                return end::full;
            const run_result r2 = colour ? run<12>(br, fax::white) : run<13>(br, fax::black);
            if (r2.status == end::data)
                return stop(end::data, start + r1.length + r2.length);
            if (r2.status != end::done)
                return stop(r2.status == end::eol ? end::bad : r2.status,
                            r2.length ? start + r1.length + r2.length : 0);
            a0 = start + r1.length + r2.length;
            if (!cur.push(a0))
                return end::full;
            passed = false;
        } else if (m == fax::end_of_line) {
            return stop(end::eol, start);
        } else if (m == fax::extension) {
            // libtiff's drawing of it: a run of what is left of the row in the colour at a0,
            // from the last change; a run the pass mode began follows in the other colour.
            if (!cur.push(cur.last() + (width - start)) || (passed && !cur.push(width)))
                return end::full;
            return end::uncompressed;
        } else {
            const int64_t a1 = int64_t(ref[i]) + int64_t(m) - fax::vertical;
            if (a1 < start)
                return stop(end::bad, passed ? a0 : 0);
            if (!cur.push(a1))
                return end::full;
            a0 = a1;
            colour ^= 1;
            i = i ? i - 1 : i + 1;
            passed = false;
        }
        // b1 moves on once the row has a change (libtiff's order: after a pass at the start
        // of the row, b1 stays where it was).
        if (cur.n)
            while (ref[i] <= a0 && ref[i] < width)
                i += 2;
    }
    // A pass to the end of the row: the run it began ends there.
    if (passed && !cur.push(a0))
        return end::full;
    return end::done;
}

// The same on copies of the reader and the row in registers: what the row stores could
// otherwise be the reader's state for all the compiler knows.
template <bool R>
end row_2d(bit_reader<R>& br, const uint32_t* ref, changes& cur)
{
    bit_reader<R> b = br;
    changes c = cur;
    const end e = row_2d_here(b, ref, c);
    br = b;
    cur = c;
    return e;
}

// The black runs of a row, the last to the end of the row where no change ends it: built
// 64 pixels a word, left to right (the changes never go back), into `words`, which holds
// the row's words, then copied out in the row's byte order.
void draw(uint8_t* row, size_t row_bytes, const changes& c, uint64_t* words)
{
    const uint32_t count = uint32_t((row_bytes + 7) / 8);
    uint32_t w = 0;       // the word being built
    uint64_t bits = 0;
    for (uint32_t k = 0; k < c.n; k += 2) {
        const uint32_t x0 = std::min(c.at[k], c.width);
        const uint32_t x1 = k + 1 < c.n ? std::min(c.at[k + 1], c.width) : c.width;
        if (x0 >= x1)
            continue;
        const uint32_t w0 = x0 >> 6, w1 = x1 >> 6;
        for (; w < w0; ++w, bits = 0)
            words[w] = bits;
        const uint64_t head = ~uint64_t(0) >> (x0 & 63);
        const uint64_t tail = x1 & 63 ? ~(~uint64_t(0) >> (x1 & 63)) : 0;
        if (w0 == w1) {
            bits |= head & tail;
            continue;
        }
        words[w++] = bits | head;
        for (; w < w1; ++w)
            words[w] = ~uint64_t(0);
        bits = tail;
    }
    for (; w < count; ++w, bits = 0)
        words[w] = bits;
    if constexpr (std::endian::native == std::endian::little)
        for (uint32_t k = 0; k < count; ++k)
            words[k] = __builtin_bswap64(words[k]);
    std::memcpy(row, words, row_bytes);
}

thread_local char why_text[64];

const char* why(const char* what, uint32_t row)
{
    std::snprintf(why_text, sizeof why_text, "%s at row %u", what, unsigned(row));
    return why_text;
}

const char* reason(end e, uint32_t row)
{
    switch (e) {
    case end::uncompressed: return why("fax uncompressed mode not supported", row);
    case end::full: return why("too many fax changes", row);
    case end::data: return why("fax data ends", row);
    default: return why("bad fax code", row);
    }
}

// Finds the end of line that starts a Group 3 row: unless the row before ended on one, past
// any bits to eleven zeros; then past the zeros to their 1. False at the end of the strip.
template <bool R>
bool find_eol(bit_reader<R>& br, bool taken)
{
    if (!taken) {
        for (;;) {
            if (!br.has(11))
                return false;
            br.need(11);
            if (br.peek(11) == 0)
                break;
            br.skip(1);
        }
    }
    for (;;) {
        if (!br.has(8))
            return false;
        br.need(8);
        if (br.peek(8))
            break;
        br.skip(8);
    }
    while (br.peek(1) == 0)
        br.skip(1);
    br.skip(1);
    return !br.past_end();
}

template <bool R>
const char* decode_rows(kind k, const tf_piece& piece, const uint8_t* in, size_t in_size,
                        uint8_t* out, size_t out_size)
{
    const uint32_t width = piece.width;
    const size_t row_bytes = tf_piece_row_bytes(piece, 1);
    const uint32_t rows = uint32_t(std::min<uint64_t>(piece.rows, out_size / row_bytes));
    if (rows == 0)
        return nullptr;

    // Two rows of changes, sized once for the strip: a change takes at least one bit.
    const uint64_t cap = std::min({uint64_t(width) * 2 + 8, uint64_t(in_size) * 8 + 8,
                                   uint64_t(UINT32_MAX) - 16});
    constexpr uint64_t ends = 8;
    if (2 * (cap + ends) > SIZE_MAX / sizeof(uint32_t))
        return why("fax rows too long for memory", 0);
    thread_local std::vector<uint32_t> store;
    thread_local std::vector<uint64_t> words;
    // Kept for the next strip, unless a huge row made them huge.
    struct trim {
        ~trim()
        {
            if (store.size() > (size_t(1) << 20))
                std::vector<uint32_t>().swap(store);
            if (words.size() > (size_t(1) << 17))
                std::vector<uint64_t>().swap(words);
        }
    } keep_small;
    if (words.size() < row_bytes / 8 + 2)
        words.assign(row_bytes / 8 + 2, 0);
    if (store.size() < 2 * (cap + ends))
        store.assign(size_t(2 * (cap + ends)), 0);
    uint32_t* ref = store.data();
    changes cur{store.data() + cap + ends, 0, uint32_t(cap), width};
    std::fill(ref, ref + ends, width);  // the white row above the first

    const bool g3_2d = k == kind::g3 && (piece.t4_options & 1);
    bit_reader<R> br{in, in + in_size, in};
    bool eol_taken = false;
    // A bad code ends its row only: libtiff draws the row white from there and goes on with
    // the next, so the strip comes out as libtiff gives it, and the first fault is told.
    const char* fault = nullptr;
    for (uint32_t y = 0; y < rows; ++y) {
        cur.n = 0;
        end e;
        bool one_d = k == kind::rle || k == kind::rle_word;
        if (k == kind::rle) {
            if (y)
                br.align(8);
            e = row_1d<false>(br, cur);
        } else if (k == kind::rle_word) {
            if (y)
                br.align(16);
            e = row_1d<true>(br, cur);
        } else if (k == kind::g3) {
            if (!find_eol(br, eol_taken))
                return reason(end::data, y);
            one_d = true;
            if (g3_2d) {
                if (!br.has(1))
                    return reason(end::data, y);
                br.need(1);
                one_d = br.peek(1);
                br.skip(1);
            }
            if (one_d)
                e = row_1d<false>(br, cur);
            else
                e = row_2d(br, ref, cur);
            eol_taken = e == end::eol;
        } else {
            e = row_2d(br, ref, cur);
        }
        if (e == end::full)
            return reason(e, y);
        if (e == end::data) {
            // Group 4 keeps what it had of the row, as libtiff does.
            if (k == kind::g4)
                draw(out + y * row_bytes, row_bytes, cur, words.data());
            return reason(e, y);
        }
        if (br.past_end() || e == end::bad || e == end::uncompressed)
            fault = fault ? fault : reason(br.past_end() ? end::data : e, y);
        // (An end of line among two-dimensional codes comes before the row's end, whatever
        // the run libtiff adds there.)
        const bool whole = cur.close(one_d || e != end::eol) && (one_d || e != end::eol);
        draw(out + y * row_bytes, row_bytes, cur, words.data());
        // Group 4 ends at an end of line: what the strip holds ends there.
        if (k == kind::g4 && e == end::eol)
            return fault ? fault : reason(end::data, y);
        if (!whole && !fault)
            fault = why("fax row of the wrong length", y);
        std::swap(ref, cur.at);
    }
    return fault;
}

template <kind K>
const char* decode(const tf_piece& piece, const uint8_t* in, size_t in_size, uint8_t* out,
                   size_t out_size)
{
    if (out_size)
        std::memset(out, 0, out_size);
    if (piece.bits != 1 || piece.samples != 1)
        return "fax data must be bilevel";
    if (piece.width == 0 || piece.rows == 0 || out_size == 0)
        return nullptr;
    return piece.fill_order == 2 ? decode_rows<true>(K, piece, in, in_size, out, out_size)
                                 : decode_rows<false>(K, piece, in, in_size, out, out_size);
}

}  // namespace

const tf_codec codec_fax_rle = {2, "CCITT RLE", true, false, tf_samples_as_stored, decode<kind::rle>};
const tf_codec codec_fax_rle_word = {32771, "CCITT RLE (words)", true, false, tf_samples_as_stored,
                                               decode<kind::rle_word>};
const tf_codec codec_fax3 = {3, "CCITT Group 3", true, false, tf_samples_as_stored, decode<kind::g3>};
const tf_codec codec_fax4 = {4, "CCITT Group 4", true, false, tf_samples_as_stored, decode<kind::g4>};
