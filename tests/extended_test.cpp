// The extended mode against libtiff: each file shown in the extended mode leaves exactly the
// screen and palette that the faithful mode leaves for the file libtiff decodes it to, put
// in the faithful form by the kit's converter. Files from the TIFF builder in every layout,
// from libtiff's tools and from ImageMagick; compressed rows wait for their codec.
#include "kit/faithful_form.h"
#include "qel_all/qel_all.h"
#include "kit/layouts.h"
#include "tests/support.h"
#include "tests/support/libtiff_oracle.h"
#include "tifflb/codec/codec.h"
#include "tifflb/tifflb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Y0 is also the row where the comparison starts: show() copies video memory from there down, so
// text printed higher up cannot make two screens differ. The margin of 40 columns lets a pixel
// drawn too far left show up as a difference.
constexpr int16_t X0 = 40, Y0 = 200;  // below every line of messages

// What one run leaves behind: video memory from the comparison row to its end, the 768 palette
// bytes and the messages. A good run has read 0 and complete 1; both start at -1 so that a value
// never set cannot pass for either.
struct shown {
    std::vector<uint8_t> vram, dac;
    std::string messages;
    int read = -1, complete = -1;
};

// A fresh screen in mode 101h, the file decoded and drawn at (x0, y0) in either mode.
shown show(const std::string& path, bool extended, int16_t x0 = X0, int16_t y0 = Y0)
{
    // A test calls show() twice, so each run starts from the same machine state and nothing of the
    // first screen or palette reaches the second.
    reset_machine();
    EXPECT_EQ(qel_init(0x101), 0);
    uint8_t table[768];
    // Every palette entry starts as 3F 01 01, because i % 3 == 0 picks the first byte of each
    // triple. An entry that only one of the modes writes then differs from this known start.
    for (int i = 0; i < 768; ++i)
        table[i] = uint8_t(i % 3 == 0 ? 0x3F : 1);
    qel_write_color_block(0, 256, table);
    // Pixels the reader leaves alone stay 0xEE, so a row drawn short or a pixel drawn outside the
    // picture appears in the comparison.
    std::memset(bios_vram(), 0xEE, bios_vram_size());
    shown s;
    {
        call_log log;
        // The mode has to be set before the header is read: a BigTIFF passes tf_get_file_info() in
        // the extended mode and fails it in the faithful one.
        tf_set_extended(extended);
        EXPECT_EQ(tf_open_file(path.c_str()), 0);
        EXPECT_EQ(tf_get_file_info(), 0) << path;
        // Must come before tf_read_ifd(), which leaves a field the directory does not give at the
        // value set here.
        tf_set_defaults();
        s.read = tf_read_ifd();
        // A refused directory is not drawn; the caller finds out from s.read, with the reader's
        // message in s.messages.
        if (s.read == 0)
            tf_display_image(x0, y0);
        s.complete = tf_display_complete();
        tf_close_file();
        // The mode outlives this call and the ExtendedOracle fixture has no TearDown to reset it,
        // so it is put back here for whatever test runs next.
        tf_set_extended(0);
        s.messages = log.strings;
    }
    // The copy starts at the higher of Y0 and y0, so a picture placed above row 200 is still
    // compared from its first row.
    const uint32_t from = uint32_t(Y0 > y0 ? y0 : Y0) * BytesPerScanLine;
    s.vram.assign(bios_vram() + from, bios_vram() + bios_vram_size());
    s.dac.assign(&bios_dac()[0][0], &bios_dac()[0][0] + 768);
    return s;
}

// Where two screens differ: the first pixel and how many.
std::string screen_diff(const shown& want, const shown& got)
{
    // The loop below indexes both buffers by the size of the first, so unequal sizes have to stop
    // here.
    if (want.vram.size() != got.vram.size())
        return "video memory sizes differ";
    // SIZE_MAX is larger than any index, so the first difference found replaces it, and later ones
    // only raise n.
    size_t first = SIZE_MAX, n = 0;
    for (size_t i = 0; i < want.vram.size(); ++i)
        if (want.vram[i] != got.vram[i]) {
            first = std::min(first, i);
            ++n;
        }
    std::string out;
    if (n) {
        // Turns the index into a screen position. With 640 bytes a line, index 1325 is 2 lines and
        // 45 bytes into the copy, hence (45, 202). Adding Y0 relies on the copy starting at that
        // row, as it does for the calls here, which leave y0 at its default.
        const size_t y = first / BytesPerScanLine + Y0, x = first % BytesPerScanLine;
        out = std::to_string(n) + " pixels differ, first at (" + std::to_string(x) + ", " + std::to_string(y) +
              "): " + std::to_string(want.vram[first]) + " wanted, " + std::to_string(got.vram[first]) + " drawn";
    }
    // Checked even when the pixels agree, since equal indexes through another palette show other
    // colours. An empty result means that both match.
    if (want.dac != got.dac)
        out += " the palettes differ";
    return out;
}

// One file to compare. The list is built while the tests are being registered, so a case holds
// only a function that makes the file; it runs inside the test, where the temporary folder exists,
// and not at all if the case is skipped.
struct oracle_case {
    std::string name;
    // Writes the file into the folder and returns its path.
    std::function<std::string(const std::string& dir)> make;
    // Must be the compression that make() really writes, because the test decides by this number
    // whether to skip.
    uint16_t compression = 1;  // the codec the file needs
    int16_t x0 = X0;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const oracle_case& c, std::ostream* out)
{
    *out << c.name;
}

// The makers here all write source.tif, which keeps clear of the faithful.tif that the test puts
// in the same folder.
std::string from_layout(const std::string& dir, const layout& l)
{
    return layout_file(l).write(dir, "source.tif");
}

// A builder file rewritten by one of libtiff's tools.
std::string through_tiffcp(const std::string& dir, const layout& l, std::vector<std::string> args)
{
    // args is taken by value and the two paths are appended after the options, input first and
    // output last, as tiffcp expects them.
    std::string in = layout_file(l).write(dir, "plain.tif"), out = dir + "/source.tif";
    args.push_back(in);
    args.push_back(out);
    run_result r = run_program("/usr/bin/tiffcp", {.args = args});
    // EXPECT and not ASSERT, which GoogleTest allows only in functions returning void. The test is
    // still marked failed, and the path is returned all the same.
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

// Each argument is wrapped in single quotes for the shell, so none may contain a single quote
// itself. The output path goes last, as convert requires.
std::string through_magick(const std::string& dir, std::vector<std::string> args)
{
    std::string out = dir + "/source.tif";
    args.push_back(out);
    std::string command = "convert";
    for (const std::string& a : args)
        command += " '" + a + "'";
    // It writes floating-point files whole, then reports the Predictor tag it did not set.
    run_result r = run_shell(command);
    // A failing status is accepted only when the error text names tag 317, the Predictor; any
    // other failure fails the test.
    EXPECT_TRUE(r.status == 0 || r.err.find("Unknown tag 317") != std::string::npos) << r.err;
    return out;
}

// A file Pillow writes: `script` saves the image `im` to the path in `out`.
std::string through_pillow(const std::string& dir, const std::string& script)
{
    // The script sits inside double quotes on a shell command line, so it must use single quotes
    // for its own strings and avoid characters the shell expands there, such as $ and backquotes.
    std::string out = dir + "/source.tif";
    run_result r = run_shell("/usr/bin/python3 -c \"from PIL import Image; out = '" + out + "'; " + script + "\"");
    EXPECT_EQ(r.status, 0) << r.err;
    return out;
}

// Builds the list of cases without writing any file. The names become test names, so they must be
// unique and use only letters, digits and underscores.
std::vector<oracle_case> oracle_cases()
{
    std::vector<oracle_case> cases;
    // The layout is captured by value because the stored function is called long after add() has
    // returned. Cases added this way are uncompressed, compression 1.
    auto add = [&cases](std::string name, layout l, int16_t x0 = X0) {
        cases.push_back({std::move(name), [l](const std::string& d) { return from_layout(d, l); }, 1, x0});
    };
    // Grey and bilevel, every depth and format.
    add("grey_8", {});
    add("grey_8_mm", {.big_endian = true});
    add("grey_1_white_is_zero_fill_order_2", {.bits = 1, .photometric = 0, .fill = 2});
    add("grey_2", {.bits = 2});
    add("grey_4_one_strip", {.bits = 4, .rows_per_strip = 0});
    add("grey_12", {.bits = 12});
    add("grey_16", {.bits = 16});
    add("grey_16_mm", {.bits = 16, .big_endian = true});
    add("grey_16_white_is_zero", {.bits = 16, .photometric = 0});
    add("grey_24", {.bits = 24});
    add("grey_32_mm", {.bits = 32, .big_endian = true});
    // format holds the TIFF SampleFormat value: 2 is signed integers and 3 floating point.
    add("grey_signed_4", {.bits = 4, .format = 2});
    add("grey_signed_8", {.bits = 8, .format = 2});
    add("grey_signed_16", {.bits = 16, .format = 2});
    add("grey_float_16", {.bits = 16, .format = 3});
    add("grey_float_24", {.bits = 24, .format = 3});
    add("grey_float_32", {.bits = 32, .format = 3});
    add("grey_float_64_mm", {.bits = 64, .format = 3, .big_endian = true});
    add("grey_8_alpha_planar", {.spp = 2, .planar = 2, .extra = 1});
    add("grey_16_alpha", {.bits = 16, .spp = 2, .extra = 1});
    // Palette.
    add("palette_2", {.bits = 2, .photometric = 3});
    add("palette_4", {.bits = 4, .photometric = 3});
    add("palette_8_mm", {.bits = 8, .photometric = 3, .big_endian = true});
    // RGB, CMYK, YCbCr.
    add("rgb_8", {.spp = 3, .photometric = 2});
    add("rgb_8_planar", {.spp = 3, .photometric = 2, .planar = 2});
    add("rgb_4", {.bits = 4, .spp = 3, .photometric = 2});
    add("rgb_2_fill_order_2", {.bits = 2, .spp = 3, .photometric = 2, .fill = 2});
    add("rgb_16_planar_mm", {.bits = 16, .spp = 3, .photometric = 2, .planar = 2, .big_endian = true});
    add("rgb_float_32", {.bits = 32, .spp = 3, .photometric = 2, .format = 3});
    add("rgba_8", {.spp = 4, .photometric = 2, .extra = 1});
    add("rgba_16_planar", {.bits = 16, .spp = 4, .photometric = 2, .planar = 2, .extra = 1});
    add("cmyk_8", {.spp = 4, .photometric = 5});
    // InkSet 1 says outright that the inks are CMYK, which is also the default; InkSet 2 is what
    // the reader refuses as other inks.
    add("cmyk_8_inkset_1_planar", {.spp = 4, .photometric = 5, .planar = 2, .inkset = 1});
    add("cmyk_16", {.bits = 16, .spp = 4, .photometric = 5});
    add("cmyka_8", {.spp = 5, .photometric = 5, .extra = 1});
    // Gives 2x1, 2x2, 4x1, 4x2 and 4x4. Strips of 8 rows divide evenly by each vertical factor, so
    // no block of shared chroma is split between two strips.
    for (uint16_t h : {uint16_t(1), uint16_t(2), uint16_t(4)})
        for (uint16_t v : {uint16_t(1), uint16_t(2), uint16_t(4)})
            if (v <= h && !(h == 1 && v == 1))
                add("ycbcr_" + std::to_string(h) + "x" + std::to_string(v),
                    {.spp = 3, .photometric = 6, .rows_per_strip = 8, .sub = {h, v}});
    // Added by hand because the loop above keeps only v <= h.
    add("ycbcr_1x2", {.spp = 3, .photometric = 6, .rows_per_strip = 8, .sub = {1, 2}});
    add("ycbcr_2x2_studio", {.spp = 3, .photometric = 6, .rows_per_strip = 8, .sub = {2, 2}, .studio_ycbcr = true});
    add("ycbcr_1x1", {.spp = 3, .photometric = 6, .sub = {1, 1}});
    add("ycbcr_1x1_planar", {.spp = 3, .photometric = 6, .planar = 2, .sub = {1, 1}});
    add("ycbcr_2x2_tiles", {.spp = 3, .photometric = 6, .tile = 16, .sub = {2, 2}});
    // Tiles, BigTIFF.
    add("tiles_grey_8", {.tile = 16});
    // 70 columns need three tiles of 32, the last with only 6 columns in use, so the padding bits
    // of a packed row must not reach the screen.
    add("tiles_grey_1", {.width = 70, .bits = 1, .tile = 32});
    add("tiles_palette_4", {.bits = 4, .photometric = 3, .tile = 16});
    add("tiles_rgb_8_planar", {.spp = 3, .photometric = 2, .planar = 2, .tile = 16});
    add("tiles_grey_16", {.bits = 16, .tile = 16});
    add("tiles_rgb_16_planar", {.bits = 16, .spp = 3, .photometric = 2, .planar = 2, .tile = 16});
    add("bigtiff_grey_8", {.bigtiff = true});
    add("bigtiff_rgb_tiles_mm", {.spp = 3, .photometric = 2, .tile = 16, .big_endian = true, .bigtiff = true});
    add("bigtiff_grey_16_planar_alpha", {.bits = 16, .spp = 2, .planar = 2, .bigtiff = true, .extra = 1});
    // Orientations, on rows of whole bytes and on packed ones.
    for (uint16_t o = 2; o <= 8; ++o) {
        // Orientations 5 to 8 also swap width and height, so these cases cover both mirrored and
        // transposed pictures.
        add("orientation_" + std::to_string(o) + "_rgb", {.spp = 3, .photometric = 2, .orientation = o});
        add("orientation_" + std::to_string(o) + "_grey_4_tiles", {.bits = 4, .orientation = o, .tile = 16});
    }
    // Rows wider than the row buffer are cut where the faithful display cuts them; a picture
    // left of the screen loses its left columns.
    add("wide_grey_1", {.width = 1400, .length = 3, .bits = 1});
    add("wide_grey_8", {.width = 4500, .length = 2});
    add("wide_rgb_8", {.width = 1400, .length = 3, .spp = 3, .photometric = 2});
    // Stored 3 wide and 1400 long, it becomes wide only once orientation 6 has swapped the sides.
    // Strips of 300 rows make five, the last of 200, so each shown row draws on every strip.
    add("wide_after_turn_grey_16", {.width = 3, .length = 1400, .bits = 16, .orientation = 6, .rows_per_strip = 300});
    // A tile 4608 wide, a multiple of 16 as TIFF requires, covers the whole width. The 20 rows
    // need two tiles, the second with 4 rows in use.
    add("wide_tiles_grey_12", {.width = 4500, .length = 20, .bits = 12, .tile = 4608, .tile_length = 16});
    add("wide_tiles_turned_rgb_16", {.width = 4500, .length = 5, .bits = 16, .spp = 3, .photometric = 2,
                                     .orientation = 2, .tile = 4608, .tile_length = 16});
    // At x = -7 the first 7 columns fall off the screen and column 7 lands at x = 0.
    add("left_of_screen_rgb_8", {.spp = 3, .photometric = 2}, -7);

    // Every 16-bit value once, in either byte order, unsigned and signed.
    for (bool mm : {false, true})
        for (uint16_t format : {uint16_t(1), uint16_t(2)})
            cases.push_back({std::string("grey_16_every_value") + (mm ? "_mm" : "") + (format == 2 ? "_signed" : ""),
                             [mm, format](const std::string& d) {
                                 tiff_builder b(mm);
                                 std::vector<uint8_t> data;
                                 // The values fill a 256 x 256 picture row by row: v stands at
                                 // column v % 256 of row v / 256, which lets a reported position
                                 // be traced back to its value.
                                 for (uint32_t v = 0; v < 65536; ++v) {
                                     // The high byte goes first in MM files and the low byte in II
                                     // files: 0x1234 is stored as 12 34 or as 34 12.
                                     data.push_back(uint8_t(mm ? v >> 8 : v));
                                     data.push_back(uint8_t(mm ? v : v >> 8));
                                 }
                                 const uint32_t at = b.blob(data);
                                 b.dir().add(256, LONG, {256}).add(257, LONG, {256}).add(258, SHORT, {16});
                                 // There is no RowsPerStrip tag (278), whose default puts the
                                 // whole picture in one strip, here 131072 bytes.
                                 b.add(262, SHORT, {1}).add(273, LONG, {at}).add(279, LONG, {uint32_t(data.size())});
                                 // The bytes are the same for both formats; as signed samples,
                                 // 0x8000 to 0xFFFF are the negative values.
                                 b.add(339, SHORT, {format});
                                 return b.write(d, "source.tif");
                             }});
    // Files of the field's writers.
    cases.push_back({"tiffcp_tiled_rgb", [](const std::string& d) {
                         return through_tiffcp(d, {.width = 50, .length = 40, .spp = 3, .photometric = 2},
                                               {"-t", "-w", "16", "-l", "16"});
                     }});
    cases.push_back({"tiffcp_separate_cmyk", [](const std::string& d) {
                         return through_tiffcp(d, {.spp = 4, .photometric = 5}, {"-p", "separate"});
                     }});
    // 45 x 33 in tiles of 16 leaves 13 columns in the last tile across and a single row in the
    // last one down. "-compress None" keeps the file in line with the case's default compression
    // of 1.
    cases.push_back({"magick_rgb_16_tiles", [](const std::string& d) {
                         return through_magick(d, {"-size", "45x33", "gradient:red-blue", "-depth", "16",
                                                   "-define", "tiff:tile-geometry=16x16", "-compress", "None"});
                     }});
    cases.push_back({"magick_grey_16_msb", [](const std::string& d) {
                         return through_magick(d, {"-size", "41x29", "gradient:", "-colorspace", "Gray", "-depth", "16",
                                                   "-define", "tiff:endian=msb", "-compress", "None"});
                     }});
    cases.push_back({"magick_palette", [](const std::string& d) {
                         return through_magick(d, {"-size", "40x30", "plasma:fractal", "-seed", "3", "-colors", "13",
                                                   "-type", "Palette", "-compress", "None"});
                     }});
    cases.push_back({"magick_cmyk_planar", [](const std::string& d) {
                         return through_magick(d, {"-size", "33x21", "gradient:yellow-navy", "-colorspace", "CMYK",
                                                   "-interlace", "Plane", "-compress", "None"});
                     }});
    cases.push_back({"magick_float_32", [](const std::string& d) {
                         return through_magick(d, {"-size", "30x20", "gradient:", "-colorspace", "Gray", "-depth", "32",
                                                   "-define", "quantum:format=floating-point", "-compress", "None"});
                     }});
    cases.push_back({"magick_float_16_rgb", [](const std::string& d) {
                         return through_magick(d, {"-size", "30x20", "gradient:red-cyan", "-depth", "16",
                                                   "-define", "quantum:format=floating-point", "-compress", "None"});
                     }});
    // RightTop is orientation 6, so the 30 x 20 picture is shown 20 wide and 30 high.
    cases.push_back({"magick_orientation_right_top", [](const std::string& d) {
                         return through_magick(d, {"-size", "30x20", "gradient:green-red", "-orient", "RightTop",
                                                   "-compress", "None"});
                     }});
    // The point() factors spread 8-bit grey over the wider type. 257 takes 255 to 65535, the full
    // 16-bit range. v / 200 - 0.1 runs from -0.1 to 1.175, past both ends of 0 to 1. v * 9000000 -
    // 10**9 runs from -1000000000 to 1295000000, both signs within 32 bits.
    const std::pair<const char*, const char*> pillow[] = {
        {"pillow_grey_16", "Image.linear_gradient('L').resize((50, 40)).convert('I').point(lambda v: v * 257).convert('I;16').save(out)"},
        {"pillow_float_32", "Image.linear_gradient('L').resize((30, 20)).convert('F').point(lambda v: v / 200 - 0.1).save(out)"},
        {"pillow_cmyk", "Image.linear_gradient('L').resize((33, 21)).convert('RGB').convert('CMYK').save(out)"},
        {"pillow_rgba", "g = Image.linear_gradient('L').resize((40, 30)); Image.merge('RGBA', (g, g.rotate(90), g.rotate(180), g)).save(out)"},
        {"pillow_signed_32", "Image.linear_gradient('L').resize((30, 20)).convert('I').point(lambda v: v * 9000000 - 10**9).save(out)"},
    };
    for (const auto& [name, script] : pillow) {
        std::string s = script;
        cases.push_back({name, [s](const std::string& d) { return through_pillow(d, s); }});
    }
    // Compressed files, each shown once its codec is in the list.
    struct compressed {
        const char* name;
        uint16_t compression;
        layout l;
        std::vector<std::string> args;
    };
    // The number and the -c option in a row must name the same codec. The suffix :2 asks for
    // horizontal differencing and :3 for the floating-point predictor. tiffcp turns RGB into YCbCr
    // when it writes JPEG, which is why jpeg_ycbcr starts from an RGB layout.
    const compressed packed[] = {
        {"packbits_grey_8", 32773, {}, {"-c", "packbits"}},
        {"lzw_rgb_8", 5, {.spp = 3, .photometric = 2}, {"-c", "lzw"}},
        {"lzw_predictor_rgb_16", 5, {.bits = 16, .spp = 3, .photometric = 2}, {"-c", "lzw:2"}},
        {"deflate_grey_8_tiles", 8, {}, {"-c", "zip", "-t", "-w", "16", "-l", "16"}},
        {"deflate_predictor_float_32", 8, {.bits = 32, .format = 3}, {"-c", "zip:3"}},
        {"deflate_predictor_grey_32", 8, {.bits = 32}, {"-c", "zip:2"}},
        {"lzma_palette_4", 34925, {.bits = 4, .photometric = 3}, {"-c", "lzma"}},
        {"zstd_cmyk_planar", 50000, {.spp = 4, .photometric = 5}, {"-c", "zstd", "-p", "separate"}},
        {"g4_bilevel", 4, {.width = 61, .bits = 1, .photometric = 0}, {"-c", "g4"}},
        {"g3_2d_bilevel_lsb", 3, {.width = 61, .bits = 1}, {"-c", "g3:2d", "-f", "lsb2msb"}},
        {"jpeg_ycbcr", 7, {.width = 48, .length = 32, .spp = 3, .photometric = 2, .rows_per_strip = 16}, {"-c", "jpeg", "-r", "16"}},
        {"jpeg_grey_tiles", 7, {.width = 40, .length = 40}, {"-c", "jpeg", "-t", "-w", "16", "-l", "16"}},
    };
    for (const compressed& c : packed) {
        // Copies for the function to keep, since the packed table is gone once this function
        // returns.
        layout l = c.l;
        std::vector<std::string> args = c.args;
        cases.push_back({c.name, [l, args](const std::string& d) { return through_tiffcp(d, l, args); }, c.compression});
    }
    return cases;
}

// GoogleTest builds a new fixture for each case, so each has its own folder and the repeated file
// names do not collide.
struct ExtendedOracle : ::testing::TestWithParam<oracle_case> {
    temp_folder tmp;
};

// The same source file takes two routes to the screen: decoded by libtiff, rewritten and shown in
// the faithful mode, and shown directly in the extended mode. Since both start from one file, a
// picture generated by a tool need not be the same from run to run.
TEST_P(ExtendedOracle, ShowsWhatLibtiffDecodes)
{
    const oracle_case& c = GetParam();
    // Comes before the file is made, so a build without the codec does not run the tool either.
    if (!tf_codec_of(c.compression))
        GTEST_SKIP() << "no codec for compression " << c.compression << " in this build";
    const std::string source = c.make(tmp.path);
    std::string why;
    // An empty path means that the conversion failed, with the reason in why.
    const std::string faithful = oracle_faithful_file(source, tmp.path, "faithful.tif", why);
    ASSERT_FALSE(faithful.empty()) << why;
    const shown want = show(faithful, false, c.x0);
    // Without this and the same check on the second run, two refused files would leave equal
    // untouched screens and pass.
    ASSERT_EQ(want.read, 0) << want.messages;
    const shown got = show(source, true, c.x0);
    ASSERT_EQ(got.read, 0) << got.messages;
    // Only messages with ERROR in them count against the run; other output is allowed.
    EXPECT_EQ(got.messages.find("ERROR"), std::string::npos) << got.messages;
    // read is 0 even when a strip cannot be decoded and is painted as index 0, so completeness
    // needs its own check.
    EXPECT_EQ(got.complete, 1) << got.messages;
    // Comparing the text with an empty string makes a failure print the count, position and values
    // of the differing pixels.
    EXPECT_EQ(screen_diff(want, got), "");
}

// The prefix is left empty, so a test is called ExtendedOracle.ShowsWhatLibtiffDecodes/ followed
// by the case's name, which can be used in a filter.
INSTANTIATE_TEST_SUITE_P(, ExtendedOracle, ::testing::ValuesIn(oracle_cases()),
                         [](const auto& param) { return param.param.name; });

}  // namespace
