// The JPEG and WebP codecs against libtiff: files written by libtiff itself, its tools,
// ImageMagick and Pillow, and streams made here for the edges; each strip or tile decoded
// to libtiff's bytes, or refused where libtiff refuses it, and damage never a crash.
#include "kit/pictures.h"
#include "kit/streams.h"
#include "tests/support/libtiff_oracle.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <tiffio.h>

namespace {

std::string said(const char* why)
{
    return why ? why : "(decoded)";
}

// RGB, grey or RGBA pictures of awkward sizes with edges and ramps in every sample.
picture colour(uint32_t w, uint32_t h, uint16_t samples = 3)
{
    if (samples == 3)
        return test_card(w, h);
    return make_picture(w, h, 8, samples, samples == 1 ? 1 : 2, [&](uint32_t x, uint32_t y, uint32_t s) {
        return s == 3 ? (x * 7 + y * 3) % 256 : (x * 255 / w + y * (s + 1) * 37 / h + (x / 5 + y / 5) % 2 * 60) % 256;
    });
}

// Every piece of the file as libtiff decodes it, and libtiff decodes every piece.
void expect_as_libtiff(const std::string& path, const std::string& name)
{
    oracle_file f = oracle_read(path);
    ASSERT_TRUE(f.why.empty()) << name << ": " << f.why;
    ASSERT_FALSE(f.pieces.empty()) << name;
    for (const oracle_piece& p : f.pieces) {
        ASSERT_TRUE(p.libtiff_ok) << name << " piece " << p.index << ": libtiff cannot decode it";
        std::vector<uint8_t> ours;
        const char* why = oracle_decode_ours(p, ours);
        ASSERT_EQ(why, nullptr) << name << " piece " << p.index << ": " << said(why);
        ASSERT_EQ(ours.size(), p.decoded.size()) << name;
        auto at = std::mismatch(ours.begin(), ours.end(), p.decoded.begin());
        ASSERT_TRUE(at.first == ours.end()) << name << " piece " << p.index << ": byte " << (at.first - ours.begin())
                                            << " is " << int(*at.first) << ", libtiff's " << int(*at.second);
    }
}

// A piece libtiff refuses, which leaves it no decoded size: the codec gets the piece's own.
const char* decode_refused(const oracle_piece& p)
{
    const tf_codec* codec = tf_codec_of(p.compression);
    if (!codec)
        return "no codec";
    std::vector<uint8_t> out(tf_piece_row_bytes(p.piece, codec->samples_out(p.piece)) * p.piece.rows);
    return codec->decode(p.piece, p.raw.data(), p.raw.size(), out.data(), out.size());
}

// Whether libtiff decodes the file's first piece, and ours agrees: the same bytes or a refusal.
// Without YCbCrSubSampling the piece says (2, 2), as the reader reads an absent field
// (libtiff takes the stream's own instead).
void expect_agrees(const std::string& path, const std::string& name, bool libtiff_decodes, const char* ours_says = nullptr,
                   bool sub_absent = false)
{
    oracle_file f = oracle_read(path);
    ASSERT_FALSE(f.pieces.empty()) << name << ": " << f.why;
    oracle_piece p = f.pieces[0];
    if (sub_absent)
        p.piece.ycbcr_sub[0] = p.piece.ycbcr_sub[1] = 2;
    ASSERT_EQ(p.libtiff_ok, libtiff_decodes) << name;
    std::vector<uint8_t> ours;
    const char* why = oracle_decode_ours(p, ours);
    if (libtiff_decodes) {
        ASSERT_EQ(why, nullptr) << name << ": " << said(why);
        EXPECT_TRUE(ours == p.decoded) << name << ": bytes differ from libtiff's";
    } else {
        why = decode_refused(p);
        ASSERT_NE(why, nullptr) << name << ": decoded what libtiff refuses";
        if (ours_says) {
            EXPECT_EQ(said(why), ours_says) << name;
        }
    }
}

// How libtiff itself writes a file: the codec's settings as its pseudo-fields set them.
struct written {
    uint16_t compression = COMPRESSION_JPEG;
    uint16_t samples = 3;
    uint16_t photometric = PHOTOMETRIC_YCBCR;
    uint16_t sub[2] = {2, 2};
    uint32_t rows_per_strip = 32;  // strips, or tiles of this size a side when tiled
    bool tiled = false;
    bool shared_tables = true;
    int quality = 75;
    bool lossless = false;
};

// Writes pic with libtiff; tiles at the edges padded with their last pixel.
void write_with_libtiff(const std::string& path, const picture& pic, const written& w)
{
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, pic.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, pic.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, w.samples);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, w.photometric);
    if (w.samples == 4) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(t, TIFFTAG_COMPRESSION, w.compression);
    if (w.compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, w.quality);
        TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, w.shared_tables ? JPEGTABLESMODE_QUANT | JPEGTABLESMODE_HUFF : 0);
        if (w.photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, w.sub[0], w.sub[1]);
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    } else {
        TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, int(w.lossless));
        TIFFSetField(t, TIFFTAG_WEBP_LEVEL, w.quality);
    }
    const size_t row = size_t(pic.width) * w.samples;
    bool ok = true;
    if (w.tiled) {
        const uint32_t side = w.rows_per_strip;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, side);
        TIFFSetField(t, TIFFTAG_TILELENGTH, side);
        std::vector<uint8_t> tile(size_t(side) * side * w.samples);
        for (uint32_t ty = 0; ty < pic.height; ty += side)
            for (uint32_t tx = 0; tx < pic.width; tx += side) {
                for (uint32_t y = 0; y < side; ++y)
                    for (uint32_t x = 0; x < side; ++x) {
                        uint32_t sx = std::min(tx + x, pic.width - 1), sy = std::min(ty + y, pic.height - 1);
                        std::memcpy(&tile[(size_t(y) * side + x) * w.samples], &pic.data[sy * row + sx * w.samples], w.samples);
                    }
                ok &= TIFFWriteEncodedTile(t, TIFFComputeTile(t, tx, ty, 0, 0), tile.data(), tmsize_t(tile.size())) >= 0;
            }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, w.rows_per_strip);
        for (uint32_t y = 0, s = 0; y < pic.height; y += w.rows_per_strip, ++s) {
            uint32_t rows = std::min(w.rows_per_strip, pic.height - y);
            ok &= TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(&pic.data[y * row]), tmsize_t(rows * row)) >= 0;
        }
    }
    TIFFClose(t);
    ASSERT_TRUE(ok) << path;
}

struct libtiff_case {
    const char* name;
    written how;
    uint32_t width, height;
};

TEST(Jpeg, DecodesEverySubsamplingAndLayoutAsLibtiffReadsIt)
{
    temp_folder tmp;
    const libtiff_case cases[] = {
        {"ycbcr_1x1_strips", {.sub = {1, 1}}, 101, 77},
        {"ycbcr_2x1_strips", {.sub = {2, 1}}, 101, 77},
        {"ycbcr_2x2_strips", {.sub = {2, 2}}, 101, 77},
        {"ycbcr_4x1_strips", {.sub = {4, 1}}, 101, 77},
        {"ycbcr_4x2_strips", {.sub = {4, 2}}, 101, 77},
        {"ycbcr_1x2_strips", {.sub = {1, 2}}, 101, 77},
        {"ycbcr_1x1_tiles", {.sub = {1, 1}, .rows_per_strip = 32, .tiled = true}, 101, 77},
        {"ycbcr_2x2_tiles", {.sub = {2, 2}, .rows_per_strip = 16, .tiled = true}, 101, 77},
        {"ycbcr_4x2_tiles", {.sub = {4, 2}, .rows_per_strip = 32, .tiled = true}, 70, 45},
        {"ycbcr_2x2_own_tables", {.sub = {2, 2}, .shared_tables = false}, 101, 77},
        {"ycbcr_2x1_tiles_own_tables", {.sub = {2, 1}, .rows_per_strip = 16, .tiled = true, .shared_tables = false}, 50, 40},
        {"ycbcr_2x2_quality_100", {.sub = {2, 2}, .rows_per_strip = 16, .quality = 100}, 64, 48},
        {"ycbcr_2x2_quality_5", {.sub = {2, 2}, .rows_per_strip = 16, .quality = 5}, 64, 48},
        {"ycbcr_2x2_one_strip", {.sub = {2, 2}, .rows_per_strip = 80}, 33, 17},
        {"rgb_strips", {.photometric = PHOTOMETRIC_RGB, .rows_per_strip = 8}, 101, 77},
        {"rgb_tiles_own_tables", {.photometric = PHOTOMETRIC_RGB, .rows_per_strip = 16, .tiled = true, .shared_tables = false}, 40, 30},
        {"grey_strips", {.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .rows_per_strip = 24}, 101, 77},
        {"grey_tiles", {.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .rows_per_strip = 32, .tiled = true}, 90, 50},
        {"grey_own_tables", {.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .rows_per_strip = 8, .shared_tables = false}, 31, 19},
    };
    for (const libtiff_case& c : cases) {
        std::string path = tmp / (std::string(c.name) + ".tif");
        write_with_libtiff(path, colour(c.width, c.height, c.how.samples), c.how);
        expect_as_libtiff(path, c.name);
    }
}

// The tools' sources, uncompressed: RGB, grey and RGBA.
void write_sources(const temp_folder& tmp)
{
    picture_file(colour(101, 77), 77).write(tmp.path, "rgb.tif");
    picture_file(colour(67, 45, 1), 45).write(tmp.path, "grey.tif");
    picture_file(colour(59, 41, 4), 41).write(tmp.path, "rgba.tif");
}

struct tool_case {
    const char* name;
    std::string command;  // run in the test's folder, writing out.tif
};

void expect_tools_as_libtiff(const std::vector<tool_case>& cases)
{
    temp_folder tmp;
    write_sources(tmp);
    for (const tool_case& c : cases) {
        run_result r = run_shell("rm -f out.tif && " + c.command, {.dir = tmp.path});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        expect_as_libtiff(tmp / "out.tif", c.name);
    }
}

const std::string pillow = "/usr/bin/python3 -c 'import sys; from PIL import Image; "
                           "Image.open(sys.argv[1]).save(\"out.tif\", compression=sys.argv[2])' ";

TEST(Jpeg, DecodesWhatTheToolsWrite)
{
    expect_tools_as_libtiff({
        {"tiffcp_ycbcr_strips", "tiffcp -c jpeg -r 16 rgb.tif out.tif"},
        {"tiffcp_ycbcr_tiles", "tiffcp -c jpeg:90 -t -w 32 -l 16 rgb.tif out.tif"},
        {"tiffcp_rgb", "tiffcp -c jpeg:r:50 -r 24 rgb.tif out.tif"},
        {"tiffcp_rgb_planes", "tiffcp -p separate -c jpeg:r -r 16 rgb.tif out.tif"},
        // Each plane as stored, the chroma ones smaller than their strips.
        {"tiffcp_ycbcr_planes", "tiffcp -p separate -c jpeg -r 16 rgb.tif out.tif 2>/dev/null"},
        {"tiffcp_grey", "tiffcp -c jpeg -r 8 grey.tif out.tif"},
        {"magick_rgb", "/usr/bin/convert rgb.tif -compress JPEG out.tif"},
        {"magick_rgb_photometric", "/usr/bin/convert rgb.tif -compress JPEG -define tiff:photometric=rgb -quality 60 out.tif"},
        {"magick_ycbcr", "/usr/bin/convert rgb.tif -colorspace YCbCr -compress JPEG out.tif"},
        {"magick_grey", "/usr/bin/convert grey.tif -compress JPEG out.tif"},
        {"pillow_rgb", pillow + "rgb.tif jpeg"},
        {"pillow_grey", pillow + "grey.tif jpeg"},
    });
}

// --- Streams made here, in files laid out by the builder ---

// The stream without its segments of one marker (0xC4 Huffman, 0xDB quantisation tables).
std::vector<uint8_t> without(const std::vector<uint8_t>& s, uint8_t marker)
{
    std::vector<uint8_t> out(s.begin(), s.begin() + 2);
    size_t at = 2;
    while (at + 4 <= s.size() && s[at] == 0xFF && s[at + 1] != 0xDA) {
        size_t length = 2 + (size_t(s[at + 2]) << 8 | s[at + 3]);
        if (s[at + 1] != marker)
            out.insert(out.end(), s.begin() + long(at), s.begin() + long(at + length));
        at += length;
    }
    out.insert(out.end(), s.begin() + long(at), s.end());
    return out;
}

struct strip_file {
    uint32_t width, height, rows_per_strip;
    uint16_t photometric = 6, samples = 3, bits = 8, compression = 7;
    std::vector<std::vector<uint8_t>> strips = {};
    std::vector<uint8_t> tables = {};  // JPEGTables, none when empty
    std::vector<uint32_t> sub = {};  // YCbCrSubSampling, absent when empty
};

std::string write_strips(const temp_folder& tmp, const std::string& name, const strip_file& f)
{
    tiff_builder b;
    std::vector<uint32_t> offsets, counts;
    for (const auto& s : f.strips) {
        offsets.push_back(b.blob(s));
        counts.push_back(uint32_t(s.size()));
    }
    uint32_t tables_at = f.tables.empty() ? 0 : b.blob(f.tables);
    b.dir().add(256, LONG, {f.width}).add(257, LONG, {f.height});
    b.add(258, SHORT, std::vector<uint32_t>(f.samples, f.bits)).add(259, SHORT, {f.compression});
    b.add(262, SHORT, {f.photometric}).add(273, LONG, offsets).add(277, SHORT, {f.samples});
    b.add(278, LONG, {f.rows_per_strip}).add(279, LONG, counts);
    if (f.samples == 4)
        b.add(338, SHORT, {2});
    if (!f.tables.empty())
        b.raw(347, UNDEFINED, uint32_t(f.tables.size()), tables_at);
    if (!f.sub.empty())
        b.add(530, SHORT, f.sub);
    return b.write(tmp.path, name + ".tif");
}

// A file of one stream a strip, each as wide as s says and as tall as its strip.
strip_file jpeg_strips(const picture& pic, uint32_t rps, jpeg_spec s, uint16_t photometric = 6)
{
    strip_file f{pic.width, pic.height, rps, photometric, uint16_t(s.components)};
    for (uint32_t y = 0; y < pic.height; y += rps) {
        s.height = std::min(rps, pic.height - y);
        f.strips.push_back(jpeg_stream(pic, y, s));
    }
    return f;
}

struct edge_case {
    const char* name;
    strip_file file;
    bool libtiff_decodes;
    const char* ours_says;
};

// The frame of a piece's stream against the piece, its sampling against the field, and
// its components against the samples, each as libtiff rules it.
TEST(Jpeg, MeetsEachEdgeOfTheStreamAsLibtiff)
{
    temp_folder tmp;
    const picture pic = colour(48, 40), grey = colour(48, 40, 1);
    auto one = [&](const picture& p, jpeg_spec s, uint16_t photometric = 6, uint16_t samples = 0) {
        strip_file f{p.width, p.height, p.height, photometric, samples ? samples : uint16_t(s.components)};
        f.strips.push_back(jpeg_stream(p, 0, s));
        return f;
    };
    strip_file taller_last = jpeg_strips(pic, 32, {48, 0});
    taller_last.strips[1] = jpeg_stream(pic, 32, {48, 32});
    strip_file tagged = one(pic, {48, 40, 3, JCS_YCbCr, {2, 1}});
    tagged.sub = {2, 1};
    strip_file mistagged = one(pic, {48, 40, 3, JCS_YCbCr, {2, 2}});
    mistagged.sub = {1, 1};
    strip_file untagged_1x1 = one(pic, {48, 40, 3, JCS_YCbCr, {1, 1}});
    strip_file abbreviated = one(pic, {48, 40});
    abbreviated.strips[0] = jpeg_stream(pic, 0, {48, 40}, &abbreviated.tables);
    strip_file cmyk = one(colour(48, 40, 4), {48, 40, 4, JCS_CMYK, {1, 1}}, 5);
    const edge_case cases[] = {
        {"narrower_and_shorter", one(pic, {40, 24}), true, nullptr},
        {"last_strip_taller_than_its_rows", taller_last, true, nullptr},
        {"wider", one(pic, {56, 40}), false, "JPEG larger than its strip or tile"},
        {"narrower_and_taller", one(pic, {40, 48}), false, "JPEG larger than its strip or tile"},
        {"tables_apart", abbreviated, true, nullptr},
        {"cmyk_as_stored", cmyk, true, nullptr},
        {"progressive", one(pic, {48, 40, 3, JCS_YCbCr, {2, 2}, true}), true, nullptr},
        {"progressive_of_64_scans", one(grey, {48, 40, 1, JCS_GRAYSCALE, {1, 1}, false, false, 75, true}, 1), true, nullptr},
        {"progressive_of_190_scans", one(pic, {48, 40, 3, JCS_YCbCr, {1, 1}, false, false, 75, true}), false,
         "JPEG has too many scans"},
        {"progressive_grey", one(grey, {48, 40, 1, JCS_GRAYSCALE, {1, 1}, true}, 1), true, nullptr},
        {"subsampling_tagged_2x1", tagged, true, nullptr},
        {"subsampling_absent_stream_1x1", untagged_1x1, true, nullptr},
        {"subsampling_tag_differs", mistagged, false, "JPEG sampling differs from YCbCrSubSampling"},
        {"rgb_subsampled", one(pic, {48, 40, 3, JCS_RGB, {2, 2}}, 2), false, "JPEG sampling differs from YCbCrSubSampling"},
        {"rgb_stream_of_ycbcr_stored_as_is", one(pic, {48, 40, 3, JCS_YCbCr, {1, 1}}, 2), true, nullptr},
        {"three_components_in_grey", one(pic, {48, 40, 3, JCS_YCbCr, {1, 1}}, 1, 1), false,
         "JPEG components differ from the samples"},
    };
    for (const edge_case& c : cases)
        expect_agrees(write_strips(tmp, c.name, c.file), c.name, c.libtiff_decodes, c.ours_says, c.file.sub.empty());
}

// libtiff reads each file with a decompressor of its own: no table of one file may stand in
// for a table another file lacks. A stream without Huffman tables has the standard ones.
TEST(Jpeg, ForgetsTheTablesOfEveryPieceBefore)
{
    temp_folder tmp;
    const picture pic = colour(48, 40);
    strip_file own = jpeg_strips(pic, 40, {48, 40, 3, JCS_YCbCr, {2, 2}, false, true});
    strip_file standard = jpeg_strips(pic, 40, {48, 40});
    strip_file no_huffman = standard, no_quant = standard;
    no_huffman.strips[0] = without(standard.strips[0], 0xC4);
    no_quant.strips[0] = without(standard.strips[0], 0xDB);
    ASSERT_LT(no_huffman.strips[0].size(), standard.strips[0].size());
    ASSERT_LT(no_quant.strips[0].size(), standard.strips[0].size());
    expect_agrees(write_strips(tmp, "own", own), "own", true);
    expect_agrees(write_strips(tmp, "no_huffman", no_huffman), "no_huffman", true);
    expect_agrees(write_strips(tmp, "own", own), "own", true);
    expect_agrees(write_strips(tmp, "no_quant", no_quant), "no_quant", false, "JPEG table missing");
}

TEST(Jpeg, RefusesTwelveBitsNamingThem)
{
    temp_folder tmp;
    const picture pic = colour(16, 16);
    strip_file twelve = jpeg_strips(pic, 16, {16, 16});
    twelve.bits = 12;
    // An 8-bit file whose stream says 12 bits (the frame's precision byte).
    strip_file says_twelve = jpeg_strips(pic, 16, {16, 16});
    std::vector<uint8_t>& s = says_twelve.strips[0];
    for (size_t i = 2; i + 4 < s.size(); i += 2 + (size_t(s[i + 2]) << 8 | s[i + 3]))
        if (s[i + 1] == 0xC0) {
            s[i + 4] = 12;
            break;
        }
    for (const auto& [name, f] : {std::pair{"twelve_bits", twelve}, std::pair{"stream_says_twelve", says_twelve}}) {
        oracle_file o = oracle_read(write_strips(tmp, name, f));
        ASSERT_FALSE(o.pieces.empty()) << name << ": " << o.why;
        EXPECT_FALSE(o.pieces[0].libtiff_ok) << name;
        EXPECT_EQ(said(decode_refused(o.pieces[0])), "12-bit JPEG not supported") << name;
    }
}

// The codec on bytes as they come: out has guard bytes behind it that must stay as they are.
const char* decode_guarded(const tf_codec& codec, const tf_piece& piece, const std::vector<uint8_t>& in, size_t out_size)
{
    std::vector<uint8_t> out(out_size + 64, 0xA5);
    const char* why = codec.decode(piece, in.data(), in.size(), out.data(), out_size);
    EXPECT_TRUE(std::all_of(out.begin() + long(out_size), out.end(), [](uint8_t b) { return b == 0xA5; }))
        << "wrote past the piece";
    return why;
}

// Cut at several points, bytes flipped throughout: a reason for every cut inside the
// picture's data, never a write outside the piece, and the next good piece as libtiff has it.
void expect_damage_survived(const oracle_piece& good, const std::string& name)
{
    const tf_codec* codec = tf_codec_of(good.compression);
    ASSERT_NE(codec, nullptr);
    const size_t n = good.raw.size();
    for (size_t cut : {size_t(0), size_t(1), size_t(2), size_t(12), n / 3, n / 2, n * 3 / 4}) {
        std::vector<uint8_t> in(good.raw.begin(), good.raw.begin() + long(cut));
        const char* why = decode_guarded(*codec, good.piece, in, good.decoded.size());
        EXPECT_NE(why, nullptr) << name << " cut to " << cut << " bytes";
    }
    for (size_t at = 0; at < n; at += std::max<size_t>(1, n / 97)) {
        std::vector<uint8_t> in = good.raw;
        in[at] ^= uint8_t(0x5A + at);
        decode_guarded(*codec, good.piece, in, good.decoded.size());
        std::vector<uint8_t> ours;
        ASSERT_EQ(oracle_decode_ours(good, ours), nullptr) << name << " after a flip at " << at;
        ASSERT_TRUE(ours == good.decoded) << name << ": the piece after damage at " << at << " differs";
    }
}

TEST(Jpeg, DamagedStreamsGiveAReasonAndNeverWriteOutside)
{
    temp_folder tmp;
    written shared{.rows_per_strip = 16};
    write_with_libtiff(tmp / "shared.tif", colour(64, 48), shared);
    const picture pic = colour(40, 24);
    std::string own = write_strips(tmp, "own", jpeg_strips(pic, 24, {40, 24, 3, JCS_YCbCr, {2, 2}, true}));
    for (const auto& [name, path] : {std::pair{"shared_tables", tmp / "shared.tif"}, std::pair{"progressive_own_tables", own}}) {
        oracle_file f = oracle_read(path);
        ASSERT_FALSE(f.pieces.empty()) << f.why;
        expect_damage_survived(f.pieces[0], name);
    }

    // JPEGTables cut short, or holding a picture rather than tables alone.
    oracle_file f = oracle_read(tmp / "shared.tif");
    ASSERT_FALSE(f.pieces.empty());
    const tf_codec& jpeg = *tf_codec_of(7);
    const std::vector<uint8_t> image = jpeg_stream(pic, 0, {16, 16});
    for (const auto& tables : {std::vector<uint8_t>(f.tables.begin(), f.tables.begin() + long(f.tables.size() / 2)), image,
                               std::vector<uint8_t>{0x12, 0x34}}) {
        tf_piece p = f.pieces[0].piece;
        p.tables = tables.data();
        p.tables_size = uint32_t(tables.size());
        EXPECT_EQ(said(decode_guarded(jpeg, p, f.pieces[0].raw, f.pieces[0].decoded.size())), "bad JPEGTables");
    }
}

// --- WebP ---

TEST(WebP, DecodesLosslessAndLossyRgbAndRgbaAsLibtiff)
{
    temp_folder tmp;
    const libtiff_case cases[] = {
        {"lossless_rgb_strips", {.compression = COMPRESSION_WEBP, .photometric = PHOTOMETRIC_RGB, .rows_per_strip = 20, .lossless = true}, 101, 77},
        {"lossy_rgb_strips", {.compression = COMPRESSION_WEBP, .photometric = PHOTOMETRIC_RGB, .rows_per_strip = 20}, 101, 77},
        {"lossless_rgba_strips", {.compression = COMPRESSION_WEBP, .samples = 4, .photometric = PHOTOMETRIC_RGB, .rows_per_strip = 30, .lossless = true}, 59, 41},
        {"lossy_rgba_strips", {.compression = COMPRESSION_WEBP, .samples = 4, .photometric = PHOTOMETRIC_RGB, .rows_per_strip = 30, .quality = 40}, 59, 41},
        {"lossy_rgb_tiles", {.compression = COMPRESSION_WEBP, .photometric = PHOTOMETRIC_RGB, .rows_per_strip = 32, .tiled = true}, 70, 45},
        {"lossless_rgba_tiles", {.compression = COMPRESSION_WEBP, .samples = 4, .photometric = PHOTOMETRIC_RGB, .rows_per_strip = 16, .tiled = true, .lossless = true}, 40, 20},
    };
    for (const libtiff_case& c : cases) {
        std::string path = tmp / (std::string(c.name) + ".tif");
        write_with_libtiff(path, colour(c.width, c.height, c.how.samples), c.how);
        expect_as_libtiff(path, c.name);
    }
}

TEST(WebP, DecodesWhatTheToolsWrite)
{
    expect_tools_as_libtiff({
        {"tiffcp_lossy", "tiffcp -c webp -r 16 rgb.tif out.tif"},
        {"magick_lossless", "/usr/bin/convert rgb.tif -compress WebP -define webp:lossless=true out.tif"},
        {"magick_lossy", "/usr/bin/convert rgb.tif -compress WebP -quality 70 out.tif"},
        {"magick_rgba", "/usr/bin/convert rgba.tif -compress WebP out.tif"},
        {"pillow_rgba", pillow + "rgba.tif webp"},
    });
}

TEST(WebP, MeetsEachEdgeOfThePictureAsLibtiff)
{
    temp_folder tmp;
    const picture pic = colour(32, 24, 4), big = colour(40, 30, 4);
    auto file = [&](uint16_t samples, std::vector<uint8_t> blob) {
        strip_file f{32, 24, 24, 2, samples, 8, 50001};
        f.strips.push_back(std::move(blob));
        return f;
    };
    const edge_case cases[] = {
        {"opaque_in_rgba", file(4, webp_stream(pic, 32, 24, false)), true, nullptr},
        {"alpha_in_rgba", file(4, webp_stream(pic, 32, 24, true)), true, nullptr},
        {"opaque_in_rgb", file(3, webp_stream(pic, 32, 24, false)), true, nullptr},
        {"alpha_in_rgb_dropped", file(3, webp_stream(pic, 32, 24, true)), true, nullptr},
        {"lossy_alpha_in_rgba", file(4, webp_stream(pic, 32, 24, true, false)), true, nullptr},
        {"narrower", file(3, webp_stream(pic, 30, 24, false)), true, nullptr},
        {"narrower_with_alpha", file(4, webp_stream(pic, 17, 24, true)), true, nullptr},
        {"wider", file(3, webp_stream(big, 40, 24, false)), false, "WebP size differs from its strip or tile"},
        {"shorter", file(3, webp_stream(pic, 32, 20, false)), false, "WebP size differs from its strip or tile"},
        {"taller", file(3, webp_stream(big, 32, 30, false)), false, "WebP size differs from its strip or tile"},
        {"not_webp", file(3, std::vector<uint8_t>(300, 7)), false, "WebP data damaged"},
    };
    for (const edge_case& c : cases)
        expect_agrees(write_strips(tmp, c.name, c.file), c.name, c.libtiff_decodes, c.ours_says);
}

TEST(WebP, DamagedStreamsGiveAReasonAndNeverWriteOutside)
{
    temp_folder tmp;
    for (bool lossless : {true, false}) {
        written how{.compression = COMPRESSION_WEBP, .samples = 4, .photometric = PHOTOMETRIC_RGB, .rows_per_strip = 24, .lossless = lossless};
        std::string path = tmp / "w.tif";
        write_with_libtiff(path, colour(40, 24, 4), how);
        oracle_file f = oracle_read(path);
        ASSERT_FALSE(f.pieces.empty()) << f.why;
        expect_damage_survived(f.pieces[0], lossless ? "lossless" : "lossy");
    }
}

}  // namespace
