// Files from real writers (ImageMagick, libtiff's tiffcp, Pillow): the decoded fields
// agree with what libtiff's tiffdump says of the same file.
#include "qel_all/qel_all.h"
#include "tests/support.h"
#include "tifflb/tifflb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Each test runs every command it needs from `cases` to make a TIFF file, reads that file with the
// library and compares the outcome with an outside tool. The first test checks the decoded TF_
// globals against tiffdump's listing, the second the colours on the screen against raw RGB from
// convert. The library keeps its results in globals, so each case resets the machine, then opens
// the file, reads its header, sets the defaults and decodes the directory, in that order. The
// globals are compared after the file is closed and before the next case overwrites them.
std::string run(const std::string& cmd)
{
    run_result r = run_shell(cmd);
    // EXPECT rather than ASSERT, since ASSERT macros work only in functions returning void. A
    // failed command is recorded and the caller carries on with whatever output there was.
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.err;
    return r.out;
}

// Doubles hold every 32-bit integer exactly, so offsets and counts compare without loss, and the
// same list can also take the quotients printed for RATIONAL fields.
struct dump {
    int directories = 0;
    std::map<int, std::vector<double>> tags;  // first directory only
};

// Parses "Name (tag) TYPE (n) count<v v v>" lines of tiffdump.
dump tiffdump(const std::string& path)
{
    dump d;
    // tiffdump prints only the first few values of a long field by default. The higher limit keeps
    // lists such as a 768-value colour map whole, which the size comparisons rely on.
    std::istringstream in(run("tiffdump -m 5000 '" + path + "'"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Directory ", 0) == 0) {
            ++d.directories;
            continue;
        }
        // Skips the header lines before the first directory as well as the fields of later pages.
        if (d.directories != 1)
            continue;
        // For "ImageWidth (256) SHORT (3) 1<37>" the first " (" leads to tag 256, and the text
        // between the angle brackets gives the single value 37.
        auto open = line.find(" (");
        auto lt = line.find('<');
        auto gt = line.rfind('>');
        if (open == std::string::npos || lt == std::string::npos || gt == std::string::npos)
            continue;
        int tag = std::atoi(line.c_str() + open + 2);
        std::istringstream values(line.substr(lt + 1, gt - lt - 1));
        std::vector<double> v;
        // Stops at the first token that is not a number, so a text field is still entered under
        // its tag, perhaps with an empty list.
        for (double x; values >> x;)
            v.push_back(x);
        d.tags[tag] = v;
    }
    return d;
}

struct writer_case {
    const char* name;
    const char* command;  // %s: the file to write
    int result;           // of tf_read_ifd
    int check = 0;        // of tf_check_image, after a result of 0
};

// A row's position here becomes its file name. A result of 1 expects tf_read_ifd to refuse the
// file; the tiled row decodes but is turned down by tf_check_image. Intermediate files build their
// names on the same placeholder, so they too land in the temporary folder.
const writer_case cases[] = {
    {"magick bilevel", "convert -size 37x23 pattern:checkerboard -type bilevel -depth 1 -compress none %s", 0},
    {"magick grey 4", "convert -size 37x23 gradient: -type grayscale -depth 4 -compress none %s", 0},
    {"magick grey 8 strips", "convert -size 300x200 gradient: -type grayscale -depth 8 -compress none -define tiff:rows-per-strip=3 %s", 0},
    {"magick palette", "convert -size 37x23 plasma:fractal -type palette -colors 16 -compress none %s", 0},
    {"magick rgb", "convert -size 37x23 plasma:fractal -type truecolor -depth 8 -compress none -define tiff:rows-per-strip=4 %s", 0},
    {"magick grey 16 refused", "convert -size 8x8 gradient: -type grayscale -depth 16 -compress none %s", 1},
    {"magick lzw refused", "convert -size 8x8 gradient: -type grayscale -depth 8 -compress lzw %s", 1},
    {"magick tiled, not drawn", "convert -size 40x30 gradient: -type grayscale -depth 8 -compress none -define tiff:tile-geometry=16x16 %s", 0, 1},
    {"magick grey and alpha", "convert -size 37x23 gradient: -alpha set -channel A -fx i/w +channel -type GrayscaleAlpha -depth 8 -compress none %s", 0},
    {"tiffcp big-endian rgb", "convert -size 40x30 plasma:fractal -type truecolor -depth 8 -compress none %s.in.tif && tiffcp -B -c none -r 7 %s.in.tif %s", 0},
    {"tiffcp little-endian palette", "convert -size 40x30 plasma:fractal -type palette -colors 200 -compress none %s.in.tif && tiffcp -L -c none %s.in.tif %s", 0},
    {"tiffcp big-endian bilevel two pages", "convert -size 20x9 pattern:gray50 -type bilevel -depth 1 -compress none %s.a.tif && convert -size 9x20 pattern:gray25 -type bilevel -depth 1 -compress none %s.b.tif && tiffcp -B -c none %s.a.tif %s.b.tif %s", 0},
    {"tiffcp big-endian grey 2", "convert -size 30x20 gradient: -type grayscale -depth 2 -compress none %s.in.tif && tiffcp -B -c none %s.in.tif %s", 0},
    {"tiffcp big-endian grey 8 strips", "convert -size 64x48 gradient: -type grayscale -depth 8 -compress none %s.in.tif && tiffcp -B -c none -r 5 %s.in.tif %s", 0},
    {"tiffcp big-endian palette 16", "convert -size 40x30 plasma:fractal -type palette -colors 16 -compress none %s.in.tif && tiffcp -B -c none %s.in.tif %s", 0},
    {"pillow bilevel", "/usr/bin/python3 -c \"from PIL import Image; Image.new('1', (13, 5), 1).save('%s')\"", 0},
    {"pillow grey", "/usr/bin/python3 -c \"from PIL import Image; Image.linear_gradient('L').resize((50, 40)).save('%s')\"", 0},
    {"pillow grey and alpha", "/usr/bin/python3 -c \"from PIL import Image; g = Image.linear_gradient('L').resize((50, 40)); Image.merge('LA', (g, g.rotate(90))).save('%s')\"", 0},
    {"pillow palette", "/usr/bin/python3 -c \"from PIL import Image; im = Image.new('P', (20, 10)); im.putpalette(list(range(256)) * 3); im.save('%s')\"", 0},
    {"pillow rgb", "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGB', (33, 17), (255, 128, 64)).save('%s')\"", 0},
};

// Replaces each "%s", however many the command has, which one printf argument could not do. With
// the path /t/9.tif, "%s.in.tif" becomes "/t/9.tif.in.tif". Inserted text is not scanned again.
std::string fill(const char* command, const std::string& path)
{
    std::string out, cmd = command;
    for (size_t i = 0; i < cmd.size(); ++i) {
        if (cmd.compare(i, 2, "%s") == 0) {
            out += path;
            // Steps over the "s"; the loop's own increment steps over the "%".
            ++i;
        } else {
            out += cmd[i];
        }
    }
    return out;
}

TEST(Writers, DecodedFieldsAgreeWithTiffdump)
{
    temp_folder tmp;
    const std::string dir = tmp.path;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The index comes from the element's address, so `c` must stay a reference; a copy would
        // not lie inside the array.
        std::string path = dir + "/" + std::to_string(&c - cases) + ".tif";
        run(fill(c.command, path) + " 2>&1");
        dump d = tiffdump(path);
        // Without a directory the tag map would be empty, and the lookups below would throw from
        // at(0).
        ASSERT_GT(d.directories, 0);

        reset_machine();
        screen_capture screen;
        call_log log;
        ASSERT_EQ(tf_open_file(path.c_str()), 0);
        ASSERT_EQ(tf_get_file_info(), 0);
        tf_set_defaults();
        EXPECT_EQ(tf_read_ifd(), c.result) << log.strings;
        if (c.result == 0) {
            EXPECT_EQ(tf_check_image(), c.check) << log.strings;
        }
        tf_close_file();
        // Holds for refused files too, so the page count must not depend on how far tf_read_ifd
        // got.
        EXPECT_EQ(TF_Num_Ifd, d.directories);
        // After a success TF_FILE_PTR holds the link to the next directory, 0 at the last one. A
        // refusal returns before that link is read, so nothing is expected of it then.
        if (c.result == 0) {
            EXPECT_EQ(TF_FILE_PTR == 0, d.directories == 1);
        }

        auto& t = d.tags;
        EXPECT_EQ(TF_ImageWidth, t[256].at(0));
        EXPECT_EQ(TF_ImageLength, t[257].at(0));
        const auto& bits = t[258];
        for (size_t i = 0; i < bits.size() && i < 3; ++i)
            EXPECT_EQ(TF_BitsPerSample[i], bits[i]) << "sample " << i;
        // store_limited writes the field before judging it, so the refused LZW file can be
        // compared here as well.
        EXPECT_EQ(TF_Compression, t[259].at(0));
        if (c.result != 0)
            continue;  // refused: the fields behind the refused entry keep their defaults
        EXPECT_EQ(TF_PhotometricInterpretation, t[262].at(0));
        // SamplesPerPixel may be left out of a file, in which case it counts as 1.
        EXPECT_EQ(TF_SamplesPerPixel, t.count(277) ? t[277].at(0) : 1);
        if (t.count(278)) {
            EXPECT_EQ(TF_RowsPerStrip, t[278].at(0));
        }
        // A tiled file keeps its data under other tags, so both lookups create empty lists, the
        // sizes agree at 0 and the loop has nothing to do.
        const auto& offsets = t[273];
        const auto& counts = t[279];
        ASSERT_EQ(offsets.size(), counts.size());
        for (size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_EQ(TF_StripOffsets[i], offsets[i]) << "strip " << i;
            EXPECT_EQ(TF_StripByteCounts[i], counts[i]) << "strip " << i;
        }
        if (t.count(282)) {
            // Only the quotient is compared, as tiffdump prints no numerator and denominator; the
            // tolerance covers its rounded decimals.
            EXPECT_NEAR(double(TF_XResolution_int) / TF_XResolution_frac, t[282].at(0), 1e-3);
            EXPECT_NEAR(double(TF_YResolution_int) / TF_YResolution_frac, t[283].at(0), 1e-3);
        }
        if (t.count(296)) {
            EXPECT_EQ(TF_ResolutionUnit, t[296].at(0));
        }
        if (t.count(320)) {
            // The size counts single values, not colours: a 4-bit palette has 3 * 16 = 48.
            EXPECT_EQ(TF_ColorMapSize, t[320].size());
        }
        EXPECT_EQ(TF_PlanarConfiguration, t.count(284) ? t[284].at(0) : 1);
    }
}

// The picture on the screen, seen through the DAC, against ImageMagick's decoding of the
// same file: the colour each pixel shows is the one its decoded value calls for.
TEST(Writers, ScreenColoursAgreeWithAnIndependentDecoder)
{
    temp_folder tmp;
    const std::string dir = tmp.path;
    for (const auto& c : cases) {
        // tf_display_image draws nothing when tf_check_image objects, so such files have no
        // picture to compare.
        if (c.result != 0 || c.check != 0)
            continue;
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + std::to_string(&c - cases) + ".tif";
        run(fill(c.command, path) + " 2>&1");
        // "[0]" picks the first page, the one the library draws. The rgb: format is bare bytes,
        // three per pixel, with no header.
        run("convert '" + path + "[0]' -depth 8 rgb:'" + path + ".rgb'");
        std::ifstream f(path + ".rgb", std::ios::binary);
        std::vector<uint8_t> peer((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());

        reset_machine();
        screen_capture screen;
        ASSERT_EQ(qel_init(0x105), 0);
        ASSERT_EQ(tf_open_file(path.c_str()), 0);
        ASSERT_EQ(tf_get_file_info(), 0);
        tf_set_defaults();
        ASSERT_EQ(tf_read_ifd(), 0);
        // Drawn at the origin, so picture pixel x,y lies at y * BytesPerScanLine + x in video
        // memory. The file must still be open, because the strips are read while drawing.
        tf_display_image(0, 0);
        tf_close_file();

        const uint32_t w = TF_ImageWidth, h = TF_ImageLength;
        // Fatal on a mismatch, since the loops below index `peer` by the decoded width and height.
        ASSERT_EQ(peer.size(), size_t(w) * h * 3);
        const uint32_t max = (1u << TF_BitsPerSample[0]) - 1;
        int wrong = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* want = &peer[(size_t(y) * w + x) * 3];
                // Video memory holds palette indices; the DAC turns each into three 6-bit levels.
                const uint8_t* shown = bios_dac()[bios_vram()[y * BytesPerScanLine + x]];
                bool ok = true;
                switch (TF_PhotometricInterpretation) {
                case 0:
                case 1: {
                    // The decoder's 8-bit grey is the sample scaled from its depth.
                    uint32_t u = (want[0] * max + 127) / 255;
                    // Scales the sample to 0..63, rounded to nearest: 63 * u / max + 1/2 in whole
                    // numbers. At 8 bits, u = 128 gives (16128 + 255) / 510 = 32. Interpretations
                    // 0 and 1 share this, because the decoder's output is already brightness.
                    uint32_t level = (126 * u + max) / (2 * max);
                    ok = shown[0] == level && shown[1] == level && shown[2] == level;
                    break;
                }
                case 2:
                    // Red and green keep 3 bits and blue 2, each stretched to 0..63 by 9 or 21.
                    // The pixel 255,128,64 becomes 7 * 9 = 63, 4 * 9 = 36 and 1 * 21 = 21.
                    ok = shown[0] == (want[0] >> 5) * 9 && shown[1] == (want[1] >> 5) * 9 &&
                         shown[2] == (want[2] >> 6) * 21;
                    break;
                case 3:
                    // The colour map's 16 bits, seen as 8 by the decoder (rounded or cut) and
                    // as 6 on the DAC.
                    for (int k = 0; k < 3; ++k) {
                        // The test against 128 keeps the unsigned subtraction from wrapping near
                        // black. For a byte of 100 the bounds are 25572 >> 10 = 24 and 25956 >> 10
                        // = 25, so either level passes.
                        uint32_t lo = (257u * want[k] > 128 ? 257u * want[k] - 128 : 0) >> 10;
                        uint32_t hi = (257u * want[k] + 256) >> 10;
                        ok = ok && shown[k] >= lo && shown[k] <= hi;
                    }
                    break;
                }
                wrong += !ok;
                // Describes the first three bad pixels only; the total is checked after the loops.
                if (!ok && wrong < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << " shows " << int(shown[0]) << ","
                                  << int(shown[1]) << "," << int(shown[2]) << " for " << int(want[0])
                                  << "," << int(want[1]) << "," << int(want[2]);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
