#include "kit/streams.h"

#include <libdeflate.h>
#include <lzma.h>
#include <zstd.h>

#include <map>
#include <utility>

std::vector<uint8_t> lzw_pack(const std::vector<unsigned>& codes, bool old_order)
{
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    unsigned held = 0, bits = 9, next = 258;
    bool first = true;
    for (unsigned code : codes) {
        if (old_order)
            acc |= uint64_t(code) << held;
        else
            acc = acc << bits | code;
        held += bits;
        for (; held >= 8; held -= 8) {
            out.push_back(uint8_t(old_order ? acc : acc >> (held - 8)));
            if (old_order)
                acc >>= 8;
        }
        if (code == 256) {
            bits = 9, next = 258, first = true;
        } else if (code != 257 && !std::exchange(first, false)) {
            if (++next >= (1u << bits) - (old_order ? 0 : 1) && bits < 12)
                ++bits;
        }
    }
    if (held)
        out.push_back(uint8_t(old_order ? acc : acc << (8 - held)));
    return out;
}

std::vector<unsigned> lzw_codes(const std::vector<uint8_t>& data, long clear_after, bool end)
{
    std::vector<unsigned> codes{256};
    std::map<std::pair<unsigned, uint8_t>, unsigned> table;
    unsigned next = 258;
    long since_clear = 0;
    unsigned w = data.empty() ? 0 : data[0];
    for (size_t i = 1; i <= data.size(); ++i) {
        if (i < data.size()) {
            auto found = table.find({w, data[i]});
            if (found != table.end()) {
                w = found->second;
                continue;
            }
        }
        codes.push_back(w);
        ++since_clear;
        if (i == data.size())
            break;
        if (next < 4096)
            table[{w, data[i]}] = next++;
        const bool full = clear_after == 0 && next >= 4094;
        if (full || (clear_after > 0 && since_clear == clear_after)) {
            codes.push_back(256);
            table.clear();
            next = 258;
            since_clear = 0;
        }
        w = data[i];
    }
    if (end)
        codes.push_back(257);
    return codes;
}

std::vector<uint8_t> packbits(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && run < 128 && data[i + run] == data[i])
            ++run;
        if (run > 1) {
            out.push_back(uint8_t(1 - int(run)));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        size_t n = 0;
        while (i + n < data.size() && n < 128 && (i + n + 1 >= data.size() || data[i + n + 1] != data[i + n]))
            ++n;
        n = std::max<size_t>(n, 1);
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
        i += n;
    }
    return out;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& data)
{
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

std::vector<uint8_t> zstd_frame(const std::vector<uint8_t>& data, bool checksum)
{
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    std::vector<uint8_t> out(ZSTD_compressBound(data.size()));
    out.resize(ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size()));
    ZSTD_freeCCtx(c);
    return out;
}

std::vector<uint8_t> xz(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out(lzma_stream_buffer_bound(data.size()));
    size_t n = 0;
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(), &n, out.size());
    out.resize(n);
    return out;
}

