// The extended reader's codecs and predictors against libtiff: files from libtiff's tiffcp,
// ImageMagick and Pillow decode piece by piece to the bytes libtiff decodes them to, and
// damaged pieces fail wherever libtiff fails them, with a reason, and equal it elsewhere.
#include "kit/pictures.h"
#include "kit/streams.h"
#include "tests/support.h"
#include "tests/support/libtiff_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The uncompressed pictures the writers start from.
void write_sources(const std::string& dir)
{
    // The sides, 61 x 37 here, are not multiples of 16, so the tiled rows of the writer table also
    // get tiles that hang over the right and bottom edges.
    picture_file(test_card(61, 37), 8).write(dir, "rgb.tif");
    // The value grows past 8 bits: x = 2, y = 3, s = 1 gives 1287 ^ 6 = 1281. Neighbouring samples
    // therefore differ by amounts that carry between the bytes of a 16-bit sample, which a
    // predictor has to get right.
    const auto wave = [](uint32_t x, uint32_t y, uint32_t s) { return (x * 97 + y * 31 + s * 1000) ^ (x * y); };
    picture_file(make_picture(53, 29, 8, 1, 1, wave), 5).write(dir, "grey.tif");
    picture_file(make_picture(53, 29, 16, 1, 1, wave), 7).write(dir, "grey16.tif");
    // The same samples as grey16.tif with the last argument set, so the big-endian rows can be
    // compared with the little-endian ones.
    picture_file(make_picture(53, 29, 16, 1, 1, wave), 7, true).write(dir, "grey16be.tif");
    picture_file(make_picture(31, 19, 16, 3, 2, wave), 4, true).write(dir, "rgb16be.tif");
    picture_file(make_picture(31, 19, 8, 4, 2, wave), 6).write(dir, "rgba.tif");
}

// Works on its own copy of the string and replaces each occurrence, left to right. The text
// searched for must not be empty: an empty string is found again at the very end after each
// insertion, and the loop would not stop.
std::string replaced(std::string s, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // placeholder is not expanded again.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// One file made by an outside writer. The command goes through the shell, so a row may chain two
// programs with &&.
struct writer_case {
    const char* name;
    const char* command;  // {in}: a source of write_sources, {out}: the file to write
    // What the finished file must declare, checked on its first piece. Without this a writer that
    // ignored an option would leave a row passing without testing the codec it names.
    uint16_t compression, predictor;
};

// Opens a double-quoted Python program that the row itself has to close with \". Adjacent string
// literals join, so the row's text continues the same command.
#define PIL "/usr/bin/python3 -c \"from PIL import Image; "
// Asks for predictor 1 in the intermediate file, so that the floating-point predictor in the
// result is applied by the tiffcp step that follows. The trailing space separates the options from
// the file name.
#define FLOAT "-define quantum:format=floating-point -compress lzw -define tiff:predictor=1 "

// Expected values describe what the writer does, not just what was asked: "magick lzw grey 16"
// names no predictor and still expects 2. The two-step rows share {in}/f.tif and overwrite it,
// which works because the cases run one after another.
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

// Where two decodings part, for a message shorter than both.
std::string difference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& libtiff)
{
    // The empty string stands for equality; callers compare the result with "" so that a failure
    // prints the place instead of two whole buffers.
    if (ours == libtiff)
        return "";
    // Must come before the mismatch search, which takes no end for the second range and would read
    // past a shorter libtiff buffer.
    if (ours.size() != libtiff.size())
        return std::to_string(ours.size()) + " bytes, libtiff " + std::to_string(libtiff.size());
    // Sizes are equal and the contents are not, so a differing byte exists and the index is in
    // range. For {1, 2, 3} against {1, 9, 3} the text is "byte 1 is 2, libtiff 9".
    const size_t at = size_t(std::mismatch(ours.begin(), ours.end(), libtiff.begin()).first - ours.begin());
    return "byte " + std::to_string(at) + " is " + std::to_string(ours[at]) + ", libtiff " + std::to_string(libtiff[at]);
}

// Every piece as libtiff decodes it; the case's own reason when there is one.
void expect_as_libtiff(const std::string& name, const std::string& path, uint16_t compression, uint16_t predictor)
{
    // The ASSERT macros below return from this helper alone; the calling test goes on with its
    // next case.
    oracle_file f = oracle_read(path);
    ASSERT_TRUE(f.why.empty()) << name << ": " << f.why;
    // Guards the two uses of pieces[0] below, and keeps a file without pieces from passing because
    // the loop had nothing to compare.
    ASSERT_FALSE(f.pieces.empty()) << name;
    EXPECT_EQ(f.pieces[0].compression, compression) << name;
    EXPECT_EQ(f.pieces[0].predictor, predictor) << name;
    for (const oracle_piece& p : f.pieces) {
        // These files are whole, so a failure by libtiff means the reference is missing, not that
        // a refusal is expected.
        ASSERT_TRUE(p.libtiff_ok) << name << ": libtiff failed piece " << p.index;
        std::vector<uint8_t> ours;
        const char* why = oracle_decode_ours(p, ours);
        // The message is built only when the assertion fails, that is when the reason is not null,
        // so streaming it is valid.
        ASSERT_EQ(why, nullptr) << name << ": piece " << p.index << ": " << why;
        ASSERT_EQ(difference(ours, p.decoded), "") << name << ": piece " << p.index;
    }
}

TEST(Codec, DecodesWhatWritersWriteAsLibtiffDoes)
{
    // The sources, the intermediate file and the results all live in this folder; the sources must
    // be written before the first command runs.
    temp_folder tmp;
    write_sources(tmp.path);
    int n = 0;
    for (const writer_case& c : writer_cases) {
        // A numbered name per case keeps one writer's output from being taken for another's.
        const std::string out = tmp / ("case" + std::to_string(n++) + ".tif");
        const std::string cmd = replaced(replaced(c.command, "{in}", tmp.path), "{out}", out);
        run_result r = run_shell(cmd);
        // This assertion stands in the test body, so a writer that is not installed or fails ends
        // the whole test here, with the command and its error output shown.
        ASSERT_EQ(r.status, 0) << c.name << ": " << cmd << "\n" << r.err;
        expect_as_libtiff(c.name, out, c.compression, c.predictor);
    }
}

// Damaged and odd pieces: one strip of 8-bit grey, made here in the stream's own terms.

using bytes = std::vector<uint8_t>;
// A row is 100 bytes, one per sample, so a full strip holds 12000 bytes. The row counts in the
// table below translate to piece sizes by the same factor.
constexpr uint32_t W = 100, H = 120;

// Varied bytes that LZW codes with strings of a few bytes and a full table.
bytes content(size_t size = size_t(W) * H)
{
    // Three of every seven bytes are i / 50, which stays the same for 50 bytes and gives the
    // coders something to repeat; the other four are the top five bits of a generator, 0 to 31. At
    // i = 352, 352 % 7 is 2, so the byte is 7. The arithmetic wraps in 32 bits, so the bytes are
    // the same on every run.
    bytes b(size);
    uint32_t v = 12345;
    for (size_t i = 0; i < size; ++i) {
        v = v * 1103515245 + 12345;
        b[i] = i % 7 < 3 ? uint8_t(i / 50) : uint8_t(v >> 27);
    }
    return b;
}

// Keeps at most the first bytes asked for. The minimum matters: resize alone would lengthen a
// short stream with zeros instead of leaving it as it is.
bytes cut(bytes b, size_t keep)
{
    b.resize(std::min(keep, b.size()));
    return b;
}

bytes joined(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bit k moves to bit 7 - k within each byte, so 0x01 becomes 0x80 and 0xA0 becomes 0x05. Applied
// twice it gives back the input, which lets the same function make a fill order 2 strip and undo
// it before decoding.
bytes bits_reversed(bytes b)
{
    for (uint8_t& v : b) {
        uint8_t r = 0;
        for (int k = 0; k < 8; ++k)
            r = uint8_t(r | ((v >> k & 1) << (7 - k)));
        v = r;
    }
    return b;
}

// The checked access throws for a position outside the stream, so a case cannot quietly damage
// nothing.
bytes flipped(bytes b, size_t at, uint8_t mask = 0x5A)
{
    b.at(at) ^= mask;
    return b;
}

// The strip is a function rather than a buffer, so a row's stream is built when its turn comes and
// not at program start.
struct damaged_case {
    const char* name;
    uint16_t compression;
    std::function<bytes()> strip;
    bool libtiff_decodes;  // what libtiff makes of it, so that the row shows what it names
    uint32_t rows = H;     // rows the directory gives the strip
    // With 2 the strip's bytes must already be bit-reversed by the row; the directory merely
    // declares it.
    uint16_t fill_order = 1;
    // Strips of the image, each the same: libtiff mends the byte count of a lone
    // uncompressed strip from the image's size.
    uint32_t strips = 1;
};

// The constants from here on are initialised in the order they are written, and half and codes
// read data, so they must stay below it.
const bytes data = content();
// The same with runs of a thousand bytes between: matches that cross a piece's end.
const bytes runs = [] {
    // Odd thousands, such as bytes 1000 to 1999, become a run of 7. The row with 56 rows ends its
    // piece at byte 5600, inside the run from 5000 to 5999, so a long match has to be cut there.
    bytes b = content();
    for (size_t i = 0; i < b.size(); ++i)
        if (i / 1000 % 2)
            b[i] = 7;
    return b;
}();
// Codes after a clear that make the table's last entry (codes 258 to 5118): one more fails.
constexpr long table_filled = 5119 - 258 + 1;
// The first 6000 bytes, exactly 60 rows: too little for a full strip, but enough to fill a piece
// of H / 2 rows.
const bytes half = cut(data, data.size() / 2);
// Kept as code numbers, so that rows can insert, remove or repack codes in either bit order. The
// list begins with the clear code 256 and finishes with the end code 257.
const std::vector<unsigned> codes = lzw_codes(data);

// Too much data is accepted where too little is refused: with H / 3 rows the piece takes 4000 of
// the 12000 bytes. The rows of one line expect 100 bytes. There the PackBits pair 0x81, 7 means
// 257 - 129 = 128 copies of 7, and 0x7F a literal of 128 bytes, so both overrun the piece by 28.
// In the LZW row with code 300, the table after 65 and 66 has got no further than 258, so 300
// names nothing.
const damaged_case damaged_cases[] = {
    {"lzw whole", 5, [] { return lzw_pack(codes, false); }, true},
    {"lzw old bit order", 5, [] { return lzw_pack(codes, true); }, true},
    {"lzw old bit order cut short", 5, [] { return cut(lzw_pack(codes, true), 2000); }, false},
    {"lzw cut short", 5, [] { return cut(lzw_pack(codes, false), 2000); }, false},
    {"lzw without the end code", 5, [] { return lzw_pack(lzw_codes(data, 0, false), false); }, true},
    {"lzw end code before the piece is full", 5, [] { return lzw_pack(lzw_codes(half), false); }, false},
    {"lzw data for more rows than the piece", 5, [] { return lzw_pack(codes, false); }, true, H / 3},
    {"lzw junk after the end code", 5, [] { return joined(lzw_pack(codes, false), bytes(99, 0xA5)); }, true},
    {"lzw fill order 2", 5, [] { return bits_reversed(lzw_pack(codes, false)); }, true, H, 2},
    {"lzw consecutive clears", 5, [] {
         auto c = codes;
         // With the clear already at the front this makes three in a row.
         c.insert(c.begin(), {256, 256});
         return lzw_pack(c, false);
     }, true},
    {"lzw code past the next free entry", 5, [] { return lzw_pack({256, 65, 66, 300, 257}, false); }, false, 1},
    {"lzw string code after a clear", 5, [] { return lzw_pack({256, 258, 257}, false); }, false, 1},
    {"lzw no clear first", 5, [] {
         auto c = codes;
         // Takes off the leading clear, leaving the rest of the stream as it was.
         c.erase(c.begin());
         return lzw_pack(c, false);
     }, false},
    {"lzw old bit order code past the next free entry", 5, [] { return lzw_pack({256, 65, 66, 300, 257}, true); }, false, 1},
    {"lzw table full, cleared in time", 5, [] { return lzw_pack(lzw_codes(data, table_filled), false); }, true},
    {"lzw table full, cleared a code too late", 5, [] { return lzw_pack(lzw_codes(data, table_filled + 1), false); }, false},
    {"lzw never cleared", 5, [] { return lzw_pack(lzw_codes(data, -1), false); }, false},
    {"lzw nothing", 5, [] { return bytes{}; }, false},
    {"packbits whole", 32773, [] { return packbits(data); }, true},
    {"packbits cut in a literal", 32773, [] { return cut(packbits(data), 500); }, false},
    {"packbits count byte last", 32773, [] { return bytes{0xFF}; }, false, 1},
    {"packbits run past the piece", 32773, [] { return bytes{0x81, 7}; }, true, 1},
    {"packbits literal past the piece", 32773, [] { return joined(bytes{0x7F}, cut(data, 128)); }, true, 1},
    {"packbits no-operation only", 32773, [] { return bytes(300, 0x80); }, false, 1},
    {"packbits no-operations between", 32773, [] { return joined(bytes{0x80, 0x80}, packbits(data)); }, true},
    {"none short", 1, [] { return cut(data, data.size() / 2 - 1); }, false, H / 2, 1, 2},
    {"none fill order 2", 1, [] { return bits_reversed(cut(data, data.size() / 2)); }, true, H / 2, 2, 2},
    {"none long", 1, [] { return joined(data, bytes{1, 2, 3}); }, true, H / 2, 1, 2},
    {"deflate whole", 8, [] { return deflated(data); }, true},
    {"deflate cut short", 8, [] { return cut(deflated(data), 3000); }, false},
    {"deflate bad checksum", 32946, [] { auto b = deflated(data); return flipped(b, b.size() - 1); }, false},
    {"deflate data for more rows than the piece", 8, [] { return deflated(data); }, true, H / 3},
    {"deflate piece ending inside a long match", 8, [] { return deflated(runs); }, true, 56},
    {"deflate junk after the stream", 8, [] { return joined(deflated(data), bytes(50, 0xA5)); }, true},
    {"deflate bad header", 8, [] { return flipped(deflated(data), 0, 0xFF); }, false},
    {"deflate damaged in the middle", 8, [] { auto b = deflated(data); return flipped(b, b.size() / 2); }, false},
    {"zstd whole", 50000, [] { return zstd_frame(data); }, true},
    {"zstd two frames", 50000, [] { return joined(zstd_frame(half), zstd_frame(bytes(data.begin() + long(half.size()), data.end()))); }, false},
    {"zstd a first frame that fills the piece", 50000, [] { return joined(zstd_frame(half), zstd_frame(data)); }, true, H / 2},
    {"zstd cut short", 50000, [] { return cut(zstd_frame(data), 2000); }, false},
    {"zstd data for more rows than the piece", 50000, [] { return zstd_frame(data); }, true, H / 3},
    {"zstd junk after the frame", 50000, [] { return joined(zstd_frame(data), bytes(50, 0xA5)); }, true},
    {"zstd bad checksum", 50000, [] { auto b = zstd_frame(data, true); return flipped(b, b.size() - 1); }, false},
    {"lzma whole", 34925, [] { return xz(data); }, true},
    {"lzma cut short", 34925, [] { return cut(xz(data), 2000); }, false},
    {"lzma data for more rows than the piece", 34925, [] { return xz(data); }, true, H / 3},
    {"lzma junk after the stream", 34925, [] { return joined(xz(data), bytes(50, 0xA5)); }, true},
    {"lzma damaged in the middle", 34925, [] { auto b = xz(data); return flipped(b, b.size() / 2); }, false},
};

// Writes a grey picture whose strips all share one copy of the data: the offset and the byte count
// are repeated once per strip. With 2 strips of 60 rows the image is 120 rows high and both
// entries point at the same bytes.
std::string one_strip_file(const std::string& dir, const std::string& name, const damaged_case& c, const bytes& strip)
{
    tiff_builder b;
    // The data goes in first because the directory needs its offset.
    const uint32_t at = b.blob(strip);
    b.dir().add(256, LONG, {W}).add(257, LONG, {c.rows * c.strips}).add(258, SHORT, {8});
    b.add(259, SHORT, {c.compression}).add(262, SHORT, {1}).add(266, SHORT, {c.fill_order});
    b.add(273, LONG, std::vector<uint32_t>(c.strips, at)).add(277, SHORT, {1}).add(278, LONG, {c.rows});
    b.add(279, LONG, std::vector<uint32_t>(c.strips, uint32_t(strip.size())));
    return b.write(dir, name);
}

// Ours on the piece: libtiff's bytes where libtiff decodes it, also into a buffer that held
// other bytes (nothing of them is left); a reason where libtiff fails it.
void expect_piece_as_libtiff(const std::string& name, const oracle_piece& p, uint32_t rows)
{
    // The decoder is fetched here to call it directly, with a buffer of the test's choosing,
    // beside the route through oracle_decode_ours.
    const tf_codec* codec = tf_codec_of(p.compression);
    ASSERT_NE(codec, nullptr) << name;
    // The direct call is given the bits in the usual order, so the reversal declared by the file
    // has to be undone first.
    const bytes in = p.piece.fill_order == 2 ? bits_reversed(p.raw) : p.raw;
    if (p.libtiff_ok) {
        std::vector<uint8_t> ours;
        const char* why = oracle_decode_ours(p, ours);
        EXPECT_EQ(why, nullptr) << name << ": " << why;
        EXPECT_EQ(difference(ours, p.decoded), "") << name;
        // The filler is not zero, so a byte the decoder skips shows up as 0xEE; in a fresh zeroed
        // buffer it could pass for a decoded 0.
        bytes used(p.decoded.size(), 0xEE);
        EXPECT_EQ(codec->decode(p.piece, in.data(), in.size(), used.data(), used.size()), nullptr) << name;
        EXPECT_EQ(difference(used, p.decoded), "") << name << ", into a used buffer";
        return;
    }
    // Where libtiff failed, the size is worked out from the piece's layout and the row count
    // instead of its output: 100 bytes times the rows for these grey strips. What the decoder
    // leaves in the buffer is not examined, just that it gives a reason.
    bytes out(tf_piece_row_bytes(p.piece, 1) * rows);
    const char* why = codec->decode(p.piece, in.data(), in.size(), out.data(), out.size());
    EXPECT_NE(why, nullptr) << name << ": decoded where libtiff fails";
}

TEST(Codec, DamagedPiecesFailWhereLibtiffFailsThem)
{
    temp_folder tmp;
    int n = 0;
    for (const damaged_case& c : damaged_cases) {
        oracle_file f = oracle_read(one_strip_file(tmp.path, "case" + std::to_string(n++) + ".tif", c, c.strip()));
        ASSERT_TRUE(f.why.empty()) << c.name << ": " << f.why;
        // Makes pieces[0] valid below and confirms that libtiff saw the strips the row meant.
        ASSERT_EQ(f.pieces.size(), c.strips) << c.name;
        // Checks the row, not our decoder: if libtiff judges the stream differently from what the
        // table says, this fails, while the next line still holds ours to libtiff's actual
        // verdict.
        EXPECT_EQ(f.pieces[0].libtiff_ok, c.libtiff_decodes) << c.name;
        // One piece is enough, since the strips of a case are identical.
        expect_piece_as_libtiff(c.name, f.pieces[0], c.rows);
    }
}

// Whole streams changed at places of a fixed pseudo-random sequence (bits flipped, cut, a
// byte put in): ours fails exactly where libtiff fails, and agrees with it elsewhere.
TEST(Codec, ChangedStreamsDecodeAsLibtiffDecodesThem)
{
    struct stream {
        const char* name;
        uint16_t compression;
        bytes whole;
    };
    const stream streams[] = {
        {"lzw", 5, lzw_pack(codes, false)},      {"lzw old bit order", 5, lzw_pack(codes, true)},
        {"packbits", 32773, packbits(runs)},     {"deflate", 8, deflated(runs)},
        {"zstd", 50000, zstd_frame(runs, true)}, {"lzma", 34925, xz(runs)},
    };
    temp_folder tmp;
    uint32_t seed = 1;
    // Gives a number from 0 to n - 1, and 0 for n = 0, where the remainder would be undefined. The
    // low 8 bits are dropped because they repeat quickly in this kind of generator. The seed
    // carries over between streams, so adding or reordering a stream changes the damage done to
    // those after it.
    const auto below = [&seed](size_t n) {
        seed = seed * 1103515245 + 12345;
        return n ? size_t(seed >> 8) % n : 0;
    };
    for (const stream& s : streams) {
        for (int k = 0; k < 60; ++k) {
            bytes b = s.whole;
            // The remainder by 3 gives 20 changes of each sort. Flips number k % 4 + 1, so k = 6
            // flips three bits; two may hit the same bit and cancel, which is harmless as nothing
            // here demands a failure. A cut keeps fewer bytes than the whole, possibly none.
            if (k % 3 == 0)
                for (int flips = 0; flips <= k % 4; ++flips)
                    b[below(b.size())] ^= uint8_t(1 << below(8));
            else if (k % 3 == 1)
                b.resize(below(b.size()));
            else
                b.insert(b.begin() + long(below(b.size())), uint8_t(below(256)));
            // The null function and the false are placeholders that nothing reads on this path:
            // the strip is passed separately, and libtiff's verdict is not known beforehand. Rows,
            // fill order and strip count keep their defaults.
            const damaged_case c{s.name, s.compression, nullptr, false};
            // The same file is overwritten for each change, so it must be read before the next
            // round.
            oracle_file f = oracle_read(one_strip_file(tmp.path, "changed.tif", c, b));
            ASSERT_EQ(f.pieces.size(), 1u) << s.name;
            expect_piece_as_libtiff(std::string(s.name) + ", change " + std::to_string(k), f.pieces[0], c.rows);
        }
    }
}

// The predictors on every depth and layout libtiff undoes, and the ones it refuses, on LZW
// strips of varied samples.
struct predictor_case {
    uint16_t predictor, bits, samples;
    bool big_endian;
    bool libtiff_decodes;
};

// The refused rows are predictor 2 on 4 and 12 bits, predictor 3 on 8 bits, and the predictor
// number 4.
const predictor_case predictor_cases[] = {
    {2, 8, 1, false, true},   {2, 8, 5, true, true},     {2, 16, 3, true, true},
    {2, 16, 2, false, true},  {2, 32, 2, true, true},    {2, 32, 1, false, true},
    {2, 64, 2, true, true},   {2, 64, 1, false, true},   {2, 4, 1, false, false},
    {2, 12, 1, true, false},  {3, 16, 3, true, true},    {3, 24, 3, false, true},
    {3, 24, 1, true, true},   {3, 32, 4, false, true},   {3, 32, 2, true, true},
    {3, 64, 1, true, true},   {3, 64, 3, false, true},   {3, 8, 1, false, false},
    {4, 8, 1, false, false},
};

TEST(Codec, PredictorsUndoneAsLibtiffUndoesThem)
{
    temp_folder tmp;
    // An odd width makes rows of 4-bit and 12-bit samples end in the middle of a byte.
    constexpr uint32_t w = 37, h = 11;
    int n = 0;
    for (const predictor_case& c : predictor_cases) {
        const std::string name = "predictor " + std::to_string(c.predictor) + ", " + std::to_string(c.bits) +
                                 " bits x " + std::to_string(c.samples) + (c.big_endian ? " MM" : " II");
        // Rounds up to whole bytes: 37 samples of 12 bits are 444 bits, so 56 bytes.
        const size_t row = (size_t(w) * c.samples * c.bits + 7) / 8;
        // The bytes are not run through a predictor first; whatever they hold is taken as
        // differences. For floating point that may give any bit pattern, which is why results are
        // compared as bytes and not as numbers.
        const bytes strip = lzw_pack(lzw_codes(content(row * h)), false);
        tiff_builder b(c.big_endian);
        const uint32_t at = b.blob(strip);
        b.dir().add(256, LONG, {w}).add(257, LONG, {h}).add(258, SHORT, std::vector<uint32_t>(c.samples, c.bits));
        b.add(259, SHORT, {5}).add(262, SHORT, {c.samples >= 3 ? 2u : 1u}).add(273, LONG, {at});
        b.add(277, SHORT, {c.samples}).add(278, LONG, {h}).add(279, LONG, {uint32_t(strip.size())});
        // Samples beyond the colour ones have to be declared: one for 2 samples (grey plus one),
        // two for 5 (RGB plus two). With 1 or 3 samples there are none and the field is left out.
        if (c.samples == 2 || c.samples > 3)
            b.add(338, SHORT, std::vector<uint32_t>(c.samples - (c.samples == 2 ? 1 : 3), 0));
        b.add(317, SHORT, {c.predictor});
        // The floating-point predictor goes with samples declared as floating point, here one
        // entry of 3 per sample.
        if (c.predictor == 3)
            b.add(339, SHORT, std::vector<uint32_t>(c.samples, 3));
        oracle_file f = oracle_read(b.write(tmp.path, "case" + std::to_string(n++) + ".tif"));
        // Holds for the refused rows too: the file itself must open, and the refusal has to show
        // on the piece.
        ASSERT_TRUE(f.why.empty()) << name << ": " << f.why;
        ASSERT_EQ(f.pieces.size(), 1u) << name;
        const oracle_piece& p = f.pieces[0];
        EXPECT_EQ(p.libtiff_ok, c.libtiff_decodes) << name;
        if (p.libtiff_ok) {
            std::vector<uint8_t> ours;
            const char* why = oracle_decode_ours(p, ours);
            EXPECT_EQ(why, nullptr) << name << ": " << why;
            EXPECT_EQ(difference(ours, p.decoded), "") << name;
        } else {
            // Calls the predictor step alone, on a zeroed buffer of the right size, so the refusal
            // must come from the predictor and its sample layout and cannot be an LZW failure.
            bytes rows(row * h);
            EXPECT_FALSE(tf_unpredict(p.piece, c.predictor, rows.data(), rows.size())) << name;
        }
    }
}

}  // namespace
