#include "tests/support/libtiff_oracle.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>

namespace {

uint8_t reversed(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

template <typename T>
T field(TIFF* tif, ttag_t tag, T fallback)
{
    T v{};
    return TIFFGetField(tif, tag, &v) == 1 ? v : fallback;
}

}  // namespace

oracle_file oracle_read(const std::string& path, int page)
{
    oracle_file f;
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        f.why = "libtiff cannot open " + path;
        return f;
    }
    if (page && !TIFFSetDirectory(tif, tdir_t(page))) {
        f.why = "no directory " + std::to_string(page);
        TIFFClose(tif);
        return f;
    }
    uint32_t width = field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    uint32_t length = field<uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    uint16_t bits = field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    uint16_t spp = field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    uint16_t planar = field<uint16_t>(tif, TIFFTAG_PLANARCONFIG, 1);
    uint16_t photometric = field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 1);
    uint16_t compression = field<uint16_t>(tif, TIFFTAG_COMPRESSION, 1);
    uint16_t fill = field<uint16_t>(tif, TIFFTAG_FILLORDER, 1);
    uint16_t predictor = 1;
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
    uint32_t t4 = 0, t6 = 0;
    if (compression == COMPRESSION_CCITTFAX3)
        t4 = field<uint32_t>(tif, TIFFTAG_GROUP3OPTIONS, 0);
    if (compression == COMPRESSION_CCITTFAX4)
        t6 = field<uint32_t>(tif, TIFFTAG_GROUP4OPTIONS, 0);
    uint16_t sub[2] = {2, 2};
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &sub[0], &sub[1]);
    if (compression == COMPRESSION_JPEG) {
        uint32_t n = 0;
        void* data = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &n, &data) == 1 && data)
            f.tables.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
        if (photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const bool tiled = TIFFIsTiled(tif);
    uint32_t tw = width, tl = 0, rps = length;
    if (tiled) {
        tw = field<uint32_t>(tif, TIFFTAG_TILEWIDTH, 0);
        tl = field<uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
    } else {
        rps = std::min(field<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, length), length);
    }
    uint64_t* counts = nullptr;
    TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
    const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint32_t per_plane = planar == 2 && spp ? n / spp : n;
    for (uint32_t k = 0; k < n; ++k) {
        oracle_piece p;
        p.index = k;
        p.compression = compression;
        p.predictor = predictor;
        uint32_t rows = tl;
        if (!tiled) {
            uint32_t first = (per_plane ? k % per_plane : 0) * rps;
            rows = first < length ? std::min(rps, length - first) : 0;
        }
        p.piece = tf_piece{tiled ? tw : width, rows, bits, uint16_t(planar == 2 ? 1 : spp),
                           photometric, fill, bool(TIFFIsBigEndian(tif)), t4, t6,
                           nullptr, 0, {sub[0], sub[1]}};
        uint64_t size = counts ? counts[k] : 0;
        p.raw.resize(size);
        tmsize_t got = tiled ? TIFFReadRawTile(tif, k, p.raw.data(), tmsize_t(size))
                             : TIFFReadRawStrip(tif, k, p.raw.data(), tmsize_t(size));
        p.raw.resize(got > 0 ? size_t(got) : 0);
        p.decoded.resize(size_t(tiled ? TIFFTileSize(tif) : TIFFStripSize(tif)));
        tmsize_t out = tiled ? TIFFReadEncodedTile(tif, k, p.decoded.data(), tmsize_t(p.decoded.size()))
                             : TIFFReadEncodedStrip(tif, k, p.decoded.data(), tmsize_t(p.decoded.size()));
        p.libtiff_ok = out >= 0;
        p.decoded.resize(out > 0 ? size_t(out) : 0);
        f.pieces.push_back(std::move(p));
    }
    TIFFClose(tif);
    for (auto& p : f.pieces) {
        p.piece.tables = f.tables.empty() ? nullptr : f.tables.data();
        p.piece.tables_size = uint32_t(f.tables.size());
    }
    return f;
}

const char* oracle_decode_ours(const oracle_piece& p, std::vector<uint8_t>& out)
{
    const tf_codec* codec = tf_codec_of(p.compression);
    if (!codec)
        return "no codec";
    std::vector<uint8_t> in = p.raw;
    if (p.piece.fill_order == 2 && !codec->own_fill_order)
        std::transform(in.begin(), in.end(), in.begin(), reversed);
    out.assign(p.decoded.size(), 0);
    if (const char* why = codec->decode(p.piece, in.data(), in.size(), out.data(), out.size()))
        return why;
    if (codec->predicted && p.predictor > 1 &&
        !tf_unpredict(p.piece, p.predictor, out.data(), out.size()))
        return "predictor refused";
    // Ours keeps the file's byte order; libtiff hands samples of 16 to 64 bits over in the
    // machine's.
    const unsigned bytes = p.piece.bits / 8u;
    if (p.piece.big_endian != (std::endian::native == std::endian::big) && p.piece.bits % 8 == 0 &&
        bytes >= 2 && bytes <= 8)
        for (size_t at = 0; at + bytes <= out.size(); at += bytes)
            std::reverse(out.begin() + long(at), out.begin() + long(at + bytes));
    return nullptr;
}
