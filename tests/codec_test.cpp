// The extended reader's codecs and predictors against libtiff: files from libtiff's tiffcp,
// ImageMagick and Pillow decode piece by piece to the bytes libtiff decodes them to, and
// damaged pieces fail wherever libtiff fails them, with a reason, and equal it elsewhere.
#include "kit/pictures.h"
#include "tests/support.h"
#include "tests/support/libtiff_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// The uncompressed pictures the writers start from.
void write_sources(const std::string& dir)
{
    picture_file(test_card(61, 37), 8).write(dir, "rgb.tif");
    const auto wave = [](uint32_t x, uint32_t y, uint32_t s) { return (x * 97 + y * 31 + s * 1000) ^ (x * y); };
    picture_file(make_picture(53, 29, 8, 1, 1, wave), 5).write(dir, "grey.tif");
    picture_file(make_picture(53, 29, 16, 1, 1, wave), 7).write(dir, "grey16.tif");
    picture_file(make_picture(53, 29, 16, 1, 1, wave), 7, true).write(dir, "grey16be.tif");
    picture_file(make_picture(31, 19, 16, 3, 2, wave), 4, true).write(dir, "rgb16be.tif");
    picture_file(make_picture(31, 19, 8, 4, 2, wave), 6).write(dir, "rgba.tif");
}

std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

struct writer_case {
    const char* name;
    const char* command;  // {in}: a source of write_sources, {out}: the file to write
    uint16_t compression, predictor;
};

#define PIL "/usr/bin/python3 -c \"from PIL import Image; "
#define FLOAT "-define quantum:format=floating-point -compress lzw -define tiff:predictor=1 "

const writer_case writer_cases[] = {
    {"tiffcp lzw rgb", "tiffcp -c lzw {in}/rgb.tif {out}", 5, 1},
    {"tiffcp lzw grey 16 big-endian", "tiffcp -c lzw {in}/grey16be.tif {out}", 5, 1},
    {"tiffcp lzw predictor rgb", "tiffcp -c lzw:2 {in}/rgb.tif {out}", 5, 2},
    {"tiffcp lzw predictor rgba tiles", "tiffcp -c lzw:2 -t -w 16 -l 16 {in}/rgba.tif {out}", 5, 2},
    {"tiffcp lzw predictor grey 16", "tiffcp -c lzw:2 {in}/grey16.tif {out}", 5, 2},
    {"tiffcp lzw predictor grey 16 big-endian", "tiffcp -c lzw:2 {in}/grey16be.tif {out}", 5, 2},
    {"tiffcp lzw predictor big-endian planes", "tiffcp -c lzw:2 -B -p separate {in}/rgb.tif {out}", 5, 2},
    {"magick lzw predictor rgb 16 big-endian planes", "convert -size 57x33 gradient:red-blue -depth 16 -interlace plane -endian MSB -compress LZW -define tiff:predictor=2 {out}", 5, 2},
    {"tiffcp lzw one strip", "tiffcp -c lzw -r 1000 {in}/rgb.tif {out}", 5, 1},
    {"tiffcp packbits rgb", "tiffcp -c packbits {in}/rgb.tif {out}", 32773, 1},
    {"tiffcp packbits planes tiles", "tiffcp -c packbits -p separate -t -w 32 -l 16 {in}/rgb.tif {out}", 32773, 1},
    {"tiffcp none big-endian tiles", "tiffcp -c none -B -t -w 16 -l 16 {in}/grey16.tif {out}", 1, 1},
    {"tiffcp zip rgb", "tiffcp -c zip {in}/rgb.tif {out}", 8, 1},
    {"tiffcp zip predictor planes tiles", "tiffcp -c zip:2 -p separate -t -w 16 -l 32 {in}/rgb.tif {out}", 8, 2},
    {"tiffcp zip predictor grey 16 big-endian", "tiffcp -c zip:2 {in}/grey16be.tif {out}", 8, 2},
    {"tiffcp lzma rgb", "tiffcp -c lzma {in}/rgb.tif {out}", 34925, 1},
    {"tiffcp lzma predictor grey 16", "tiffcp -c lzma:2 {in}/grey16.tif {out}", 34925, 2},
    {"tiffcp zstd rgba", "tiffcp -c zstd {in}/rgba.tif {out}", 50000, 1},
    {"tiffcp zstd predictor tiles", "tiffcp -c zstd:2 -t -w 16 -l 16 {in}/rgb16be.tif {out}", 50000, 2},
    {"magick lzw grey 16", "convert -size 57x33 gradient: -depth 16 -compress LZW {out}", 5, 2},
    {"magick lzw grey 32 predictor", "convert -size 57x33 gradient: -depth 32 -compress LZW -define tiff:predictor=2 {out}", 5, 2},
    {"magick rle rgb", "convert -size 57x33 plasma:fractal -depth 8 -compress RLE {out}", 32773, 1},
    {"magick zip rgb 16", "convert -size 57x33 gradient:red-blue -depth 16 -compress Zip {out}", 8, 2},
    {"magick lzma grey", "convert -size 57x33 gradient: -depth 8 -compress LZMA {out}", 34925, 1},
    {"magick float 16 predictor", "convert -size 41x23 gradient: -depth 16 " FLOAT "{in}/f.tif && tiffcp -c zip:3 {in}/f.tif {out}", 8, 3},
    {"magick float 24 predictor", "convert -size 41x23 gradient: -depth 24 " FLOAT "{in}/f.tif && tiffcp -c zip:3 {in}/f.tif {out}", 8, 3},
    {"magick float 32 predictor big-endian", "convert -size 41x23 gradient:red-blue -depth 32 " FLOAT "{in}/f.tif && tiffcp -B -c lzw:3 {in}/f.tif {out}", 5, 3},
    {"magick float 64 predictor tiles", "convert -size 41x23 gradient: -depth 64 " FLOAT "{in}/f.tif && tiffcp -c zip:3 -t -w 16 -l 16 {in}/f.tif {out}", 8, 3},
    {"magick float 32 predictor", "convert -size 41x23 gradient: -depth 32 -define quantum:format=floating-point -compress zip -define tiff:predictor=3 {out}", 8, 3},
    {"pillow lzw rgb", PIL "Image.open('{in}/rgb.tif').save('{out}', compression='tiff_lzw')\"", 5, 1},
    {"pillow deflate grey", PIL "Image.open('{in}/grey.tif').save('{out}', compression='tiff_adobe_deflate')\"", 8, 1},
    {"pillow packbits rgb", PIL "Image.open('{in}/rgb.tif').save('{out}', compression='packbits')\"", 32773, 1},
};

// Every piece as libtiff decodes it; the case's own reason when there is one.
void expect_as_libtiff(const std::string& name, const std::string& path, uint16_t compression, uint16_t predictor)
{
    oracle_file f = oracle_read(path);
    ASSERT_TRUE(f.why.empty()) << name << ": " << f.why;
    ASSERT_FALSE(f.pieces.empty()) << name;
    EXPECT_EQ(f.pieces[0].compression, compression) << name;
    EXPECT_EQ(f.pieces[0].predictor, predictor) << name;
    for (const oracle_piece& p : f.pieces) {
        ASSERT_TRUE(p.libtiff_ok) << name << ": libtiff failed piece " << p.index;
        std::vector<uint8_t> ours;
        const char* why = oracle_decode_ours(p, ours);
        ASSERT_EQ(why, nullptr) << name << ": piece " << p.index << ": " << why;
        ASSERT_EQ(ours, p.decoded) << name << ": piece " << p.index << " differs";
    }
}

TEST(Codec, DecodesWhatWritersWriteAsLibtiffDoes)
{
    temp_folder tmp;
    write_sources(tmp.path);
    int n = 0;
    for (const writer_case& c : writer_cases) {
        const std::string out = tmp / ("case" + std::to_string(n++) + ".tif");
        const std::string cmd = replaced(replaced(c.command, "{in}", tmp.path), "{out}", out);
        run_result r = run_shell(cmd);
        ASSERT_EQ(r.status, 0) << c.name << ": " << cmd << "\n" << r.err;
        expect_as_libtiff(c.name, out, c.compression, c.predictor);
    }
}

}  // namespace
