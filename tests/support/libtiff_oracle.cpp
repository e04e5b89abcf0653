/*
 * Uses libtiff as the reference for the library's own TIFF decoding. One path works by pieces:
 * oracle_read collects the raw bytes, parameters and libtiff's decoding of each strip or tile in a
 * directory, and oracle_decode_ours runs our codec on one of them and brings the result to the
 * same byte order for comparison. The other works on whole pictures: oracle_faithful_file has
 * libtiff's tools simplify the file where needed, gathers its rows into a decoded_image and writes
 * that through faithful_form. Failures come back as text, and libtiff's own messages are silenced
 * for the process.
 */
#include "tests/support/libtiff_oracle.h"
#include "kit/faithful_form.h"
#include "tests/support/process.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>

namespace {

// Mirrors the bits of a byte by swapping halves, then pairs, then neighbours: 0x01 becomes 0x10,
// 0x40 and at last 0x80.
uint8_t reversed(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// T must be exactly the type libtiff stores for the tag. The value goes through a variable
// argument list, so a uint16_t given for a 32-bit tag would be overwritten past its end without a
// warning from the compiler.
template <typename T>
T field(TIFF* tif, ttag_t tag, T fallback)
{
    T v{};
    return TIFFGetField(tif, tag, &v) == 1 ? v : fallback;
}

}  // namespace

// Returns what it could read: if the file or the page cannot be opened, why is set and there are
// no pieces. Page 0 is the directory already current after opening.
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
    // Only some codecs know this tag. For the others the call fails and leaves the 1, which means
    // no predictor.
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
    uint32_t t4 = 0, t6 = 0;
    if (compression == COMPRESSION_CCITTFAX3)
        t4 = field<uint32_t>(tif, TIFFTAG_GROUP3OPTIONS, 0);
    if (compression == COMPRESSION_CCITTFAX4)
        t6 = field<uint32_t>(tif, TIFFTAG_GROUP4OPTIONS, 0);
    uint16_t sub[2] = {2, 2};
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &sub[0], &sub[1]);
    // JPEG strips may leave out their tables and share those of this tag. They are copied because
    // libtiff's memory goes away when the file is closed.
    if (compression == COMPRESSION_JPEG) {
        uint32_t n = 0;
        void* data = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &n, &data) == 1 && data)
            f.tables.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
        // Asks libtiff for RGB in place of subsampled YCbCr. This changes the size of a decoded
        // strip or tile, so it must come before the sizes are asked for below.
        if (photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const bool tiled = TIFFIsTiled(tif);
    uint32_t tw = width, tl = 0, rps = length;
    if (tiled) {
        tw = field<uint32_t>(tif, TIFFTAG_TILEWIDTH, 0);
        tl = field<uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
    } else {
        // A missing value means one strip for the whole picture, and some files store a huge
        // number for the same; both end up as length.
        rps = std::min(field<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, length), length);
    }
    uint64_t* counts = nullptr;
    TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
    const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // With separate planes all strips of the first plane come before those of the second: 30
    // strips of 3 samples are 10 for each plane. A sample count of 0 must not reach the division.
    const uint32_t per_plane = planar == 2 && spp ? n / spp : n;
    for (uint32_t k = 0; k < n; ++k) {
        oracle_piece p;
        p.index = k;
        p.compression = compression;
        p.predictor = predictor;
        uint32_t rows = tl;
        if (!tiled) {
            // The row number starts over in each plane: with 10 strips a plane, strip 12 is the
            // third of its plane. The last strip is usually shorter: of 100 rows in strips of 30,
            // strip 3 begins at row 90 and has 10. A strip that begins past the picture gets 0
            // rows.
            uint32_t first = (per_plane ? k % per_plane : 0) * rps;
            rows = first < length ? std::min(rps, length - first) : 0;
        }
        // A piece of a separate plane holds one sample per pixel, whatever the file's count. The
        // null and 0 are the JPEG tables, filled in after the loop.
        p.piece = tf_piece{tiled ? tw : width, rows, bits, uint16_t(planar == 2 ? 1 : spp),
                           photometric, fill, bool(TIFFIsBigEndian(tif)), t4, t6,
                           nullptr, 0, {sub[0], sub[1]}};
        uint64_t size = counts ? counts[k] : 0;
        p.raw.resize(size);
        tmsize_t got = tiled ? TIFFReadRawTile(tif, k, p.raw.data(), tmsize_t(size))
                             : TIFFReadRawStrip(tif, k, p.raw.data(), tmsize_t(size));
        // A failed read returns -1 and leaves raw empty; a short one keeps only the bytes
        // received.
        p.raw.resize(got > 0 ? size_t(got) : 0);
        // Room for a full strip or tile. The result is then cut to what libtiff delivered, which
        // is less for a short last strip and nothing on an error.
        p.decoded.resize(size_t(tiled ? TIFFTileSize(tif) : TIFFStripSize(tif)));
        tmsize_t out = tiled ? TIFFReadEncodedTile(tif, k, p.decoded.data(), tmsize_t(p.decoded.size()))
                             : TIFFReadEncodedStrip(tif, k, p.decoded.data(), tmsize_t(p.decoded.size()));
        p.libtiff_ok = out >= 0;
        p.decoded.resize(out > 0 ? size_t(out) : 0);
        f.pieces.push_back(std::move(p));
    }
    TIFFClose(tif);
    // The pieces point into the tables vector of this same result. Moving the result keeps that
    // buffer in place, but the pieces of a copy would still point into the original.
    for (auto& p : f.pieces) {
        p.piece.tables = f.tables.empty() ? nullptr : f.tables.data();
        p.piece.tables_size = uint32_t(f.tables.size());
    }
    return f;
}

// Returns null on success and otherwise the reason. The output is given the size libtiff
// delivered, so the two can be compared byte by byte.
const char* oracle_decode_ours(const oracle_piece& p, std::vector<uint8_t>& out)
{
    const tf_codec* codec = tf_codec_of(p.compression);
    if (!codec)
        return "no codec";
    std::vector<uint8_t> in = p.raw;
    // Fill order 2 puts the first pixel in the lowest bit. The bytes are mirrored in a copy here,
    // unless the codec handles that order itself.
    if (p.piece.fill_order == 2 && !codec->own_fill_order)
        std::transform(in.begin(), in.end(), in.begin(), reversed);
    out.assign(p.decoded.size(), 0);
    if (const char* why = codec->decode(p.piece, in.data(), in.size(), out.data(), out.size()))
        return why;
    // The predictor is undone before the swap below, while the samples still have the byte order
    // that p.piece describes.
    if (codec->predicted && p.predictor > 1 &&
        !tf_unpredict(p.piece, p.predictor, out.data(), out.size()))
        return "predictor refused";
    // Ours keeps the file's byte order; libtiff hands samples of 16 to 64 bits over in the
    // machine's.
    const unsigned bytes = p.piece.bits / 8u;
    // A big-endian 16-bit sample stored as 12 34 becomes 34 12 on a little-endian machine. Sizes
    // that are no whole number of bytes, such as 12 bits, are left as they are.
    if (p.piece.big_endian != (std::endian::native == std::endian::big) && p.piece.bits % 8 == 0 &&
        bytes >= 2 && bytes <= 8)
        for (size_t at = 0; at + bytes <= out.size(); at += bytes)
            std::reverse(out.begin() + long(at), out.begin() + long(at + bytes));
    return nullptr;
}

// Returns what faithful_form gives for the file written into dir, or an empty string with the
// reason in why. The intermediate files of the tools are also written to dir and stay there.
std::string oracle_faithful_file(const std::string& stored, const std::string& dir,
                                 const std::string& name, std::string& why)
{
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    std::string source = stored;
    TIFF* probe = TIFFOpen(source.c_str(), "r");
    if (!probe) {
        why = "libtiff cannot open " + source;
        return "";
    }
    // Compressed strips in planes libtiff's tools cannot read across (a row of each plane
    // in turn): decompressed first, the planes kept.
    if (field<uint16_t>(probe, TIFFTAG_PLANARCONFIG, 1) == PLANARCONFIG_SEPARATE &&
        field<uint16_t>(probe, TIFFTAG_COMPRESSION, 1) != COMPRESSION_NONE && !TIFFIsTiled(probe)) {
        TIFFClose(probe);
        source = dir + "/" + name + ".planes.tif";
        run_result r = run_program("/usr/bin/tiffcp", {.args = {"-c", "none", stored, source}});
        // The reopening is part of the condition: it is tried only if the tool succeeded, and from
        // here on probe stands for the decompressed file.
        if (r.status != 0 || !(probe = TIFFOpen(source.c_str(), "r"))) {
            why = "libtiff's tools cannot read " + stored + ": " + r.err;
            return "";
        }
    }
    // Read from whichever file probe now stands for, so after the step above the compression is
    // that of the decompressed copy.
    uint16_t photometric = field<uint16_t>(probe, TIFFTAG_PHOTOMETRIC, 1);
    uint16_t compression = field<uint16_t>(probe, TIFFTAG_COMPRESSION, 1);
    // Planes of other than 8-bit samples are joined below.
    const bool planes = field<uint16_t>(probe, TIFFTAG_PLANARCONFIG, 1) == PLANARCONFIG_SEPARATE &&
                        field<uint16_t>(probe, TIFFTAG_BITSPERSAMPLE, 1) != 8;
    TIFFClose(probe);
    const bool ycbcr = photometric == PHOTOMETRIC_YCBCR && compression != COMPRESSION_JPEG;
    // Planes of other sizes libtiff reads from the file itself: tiffcp joins planes of 8-bit
    // samples only, and copies tiled planes of 16-bit ones wrongly.
    const std::string plain = planes ? source : dir + "/" + name + ".libtiff.tif";
    run_result r;
    // Set beforehand, because no tool runs for planes that are read directly and the check below
    // would otherwise see no result of a run.
    r.status = 0;
    // YCbCr pixels may share their colour samples and then do not fill rows of equal pixels, so
    // tiff2rgba turns them into RGBA. The tiffcp call writes an uncompressed copy in strips, with
    // the samples of each pixel side by side, which can be read line by line.
    if (ycbcr)
        r = run_program("/usr/bin/tiff2rgba", {.args = {"-c", "none", source, plain}});
    else if (!planes)
        r = run_program("/usr/bin/tiffcp", {.args = {"-c", "none", "-p", "contig", "-s", source, plain}});
    if (r.status != 0) {
        why = "libtiff's tools cannot read " + source + ": " + r.err;
        return "";
    }
    TIFF* tif = TIFFOpen(plain.c_str(), "r");
    if (!tif) {
        why = "libtiff cannot open its own " + plain;
        return "";
    }
    decoded_image img;
    img.width = field<uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
    img.length = field<uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
    img.bits = field<uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
    img.spp = field<uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    img.format = field<uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, 1);
    img.photometric = field<uint16_t>(tif, TIFFTAG_PHOTOMETRIC, 1);
    // tiff2rgba turns the picture itself.
    img.orientation = ycbcr ? 1 : field<uint16_t>(tif, TIFFTAG_ORIENTATION, 1);
    img.big_endian = false;  // libtiff hands samples over in the host's order
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    if (img.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r16 = nullptr, *g16 = nullptr, *b16 = nullptr;
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r16, &g16, &b16) == 1) {
            // The colour map is three arrays with one entry for each possible index, stored one
            // after the other: for 8 bits 256 reds, 256 greens and 256 blues.
            const size_t n = size_t(1) << img.bits;
            img.colormap.insert(img.colormap.end(), r16, r16 + n);
            img.colormap.insert(img.colormap.end(), g16, g16 + n);
            img.colormap.insert(img.colormap.end(), b16, b16 + n);
        }
    }
    const tmsize_t line = TIFFScanlineSize(tif);
    const uint16_t read_planes = planes ? img.spp : 1;
    // Rows are packed bit by bit and rounded up to whole bytes: 5 pixels of 3 samples of 4 bits
    // are 60 bits, so 8 bytes.
    const size_t row_bits = size_t(img.width) * img.spp * img.bits, row_bytes = (row_bits + 7) / 8;
    img.rows.assign(row_bytes * img.length, 0);
    std::vector<uint8_t> plane(static_cast<size_t>(line));
    // Planes as tiles, when tiled: read whole and cut into rows.
    const bool tiled = TIFFIsTiled(tif);
    uint32_t tw = 0, tl = 0;
    std::vector<uint8_t> tile;
    if (tiled) {
        tw = field<uint32_t>(tif, TIFFTAG_TILEWIDTH, 0);
        tl = field<uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
        tile.resize(static_cast<size_t>(TIFFTileSize(tif)));
        plane.assign((size_t(img.width + tw) * img.bits + 7) / 8 * img.length * read_planes, 0);
    }
    // Fills out with row y of plane s, or returns false when libtiff fails. In the tiled case bits
    // are only ever set, so out must be zero on entry.
    auto read_row = [&](uint32_t y, uint16_t s, uint8_t* out) {
        if (!tiled)
            return TIFFReadScanline(tif, out, y, s) >= 0;
        // Row y of plane s, tile by tile.
        const size_t tile_row = (size_t(tw) * img.bits + 7) / 8;
        for (uint32_t x = 0; x < img.width; x += tw) {
            // y - y % tl is the top row of the tile that holds y, and y % tl is the row inside it.
            // The tile is read again for each of its rows.
            if (TIFFReadTile(tif, tile.data(), x, y - y % tl, 0, s) < 0)
                return false;
            const uint8_t* from = tile.data() + tile_row * (y % tl);
            // The second condition drops the padding of the last tile: with a width of 100 and
            // tiles of 64, the second tile gives only its first 36 columns.
            for (size_t b = 0; b < size_t(tw) * img.bits && x * size_t(img.bits) + b < size_t(img.width) * img.bits; ++b) {
                const size_t to = x * size_t(img.bits) + b;
                if ((from[b / 8] >> (7 - b % 8)) & 1)
                    out[to / 8] = uint8_t(out[to / 8] | (0x80 >> (to % 8)));
            }
        }
        return true;
    };
    for (uint32_t y = 0; y < img.length; ++y)
        for (uint16_t s = 0; s < read_planes; ++s) {
            uint8_t* row = img.rows.data() + row_bytes * y;
            // Cleared for every row and plane, since the tile reader never clears a bit and would
            // mix in the row before.
            if (planes)
                std::fill(plane.begin(), plane.end(), 0);
            if (!read_row(y, s, planes ? plane.data() : row)) {
                why = "libtiff cannot read row " + std::to_string(y) + " of " + plain;
                TIFFClose(tif);
                return "";
            }
            if (!planes)
                continue;
            // Sample s of each pixel, bit by bit, into its place among the others.
            for (size_t x = 0; x < img.width; ++x)
                for (size_t b = 0; b < img.bits; ++b) {
                    // Both are bit positions counted from the high bit of the first byte. For
                    // 16-bit samples, 3 to a pixel, sample 1 of pixel 2 moves from bit 32 of its
                    // plane to bit (2 * 3 + 1) * 16 = 112 of the row.
                    const size_t from = x * img.bits + b, to = (x * img.spp + s) * img.bits + b;
                    if ((plane[from / 8] >> (7 - from % 8)) & 1)
                        row[to / 8] = uint8_t(row[to / 8] | (0x80 >> (to % 8)));
                }
        }
    TIFFClose(tif);
    try {
        // An exception from the conversion or the writing becomes the reason in why, so callers
        // have one kind of failure to handle.
        return faithful_form(img).write(dir, name);
    } catch (const std::exception& e) {
        why = e.what();
        return "";
    }
}
