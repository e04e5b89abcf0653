// The extended reader's own behaviour: what it refuses and the message naming it, the quiet
// look after a faithful refusal, the fields as stored, the turns of the picture, and strips
// that cannot be decoded.
#include "dos/file.h"
#include "qel_all/qel_all.h"
#include "kit/layouts.h"
#include "tests/support.h"
#include "tifflb/codec/codec.h"
#include "tifflb/tifflb.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct ExtendedReader : ::testing::Test {
    temp_folder tmp;
    void SetUp() override
    {
        reset_machine();
        ASSERT_EQ(qel_init(0x101), 0);
        std::memset(bios_vram(), 0xEE, bios_vram_size());
    }
    void TearDown() override { tf_set_extended(0); }

    // Opens the file and reads its first directory in either mode; the messages written.
    std::string read(const std::string& path, bool extended, int& result)
    {
        call_log log;
        tf_set_extended(extended);
        EXPECT_EQ(tf_open_file(path.c_str()), 0);
        EXPECT_EQ(tf_get_file_info(), 0);
        tf_set_defaults();
        result = tf_read_ifd();
        return log.strings;
    }
    // Draws the directory read at (x0, y0) and closes the file; the messages written.
    static std::string draw(int16_t x0, int16_t y0)
    {
        call_log log;
        tf_display_image(x0, y0);
        tf_close_file();
        return log.strings;
    }
    static uint8_t px(uint32_t x, uint32_t y) { return bios_vram()[y * BytesPerScanLine + x]; }
};

layout with_photometric(uint16_t p, uint16_t spp = 1)
{
    return {.spp = spp, .photometric = p};
}

TEST_F(ExtendedReader, RefusesWhatItCannotShowNamingIt)
{
    struct refused {
        const char* name;
        layout l;
        const char* message;
    } cases[] = {
        {"CIELab", with_photometric(8, 3), "ERROR - CIELab Photometric Interp. Not Supported!\n\r"},
        {"ICCLab", with_photometric(9, 3), "ERROR - ICCLab Photometric Interp. Not Supported!\n\r"},
        {"ITULab", with_photometric(10, 3), "ERROR - ITULab Photometric Interp. Not Supported!\n\r"},
        {"LogL", with_photometric(32844), "ERROR - LogL Photometric Interp. Not Supported!\n\r"},
        {"LogLuv", with_photometric(32845, 3), "ERROR - LogLuv Photometric Interp. Not Supported!\n\r"},
        {"mask", {.bits = 1, .photometric = 4}, "ERROR - Transparency Mask Photometric Interp. Not Supported!\n\r"},
        {"other photometric", with_photometric(7), "ERROR - Photometric Interp. 7 Not Supported!\n\r"},
        {"other inks", {.spp = 4, .photometric = 5, .inkset = 2},
         "ERROR - Separated Image With Other Inks Not Supported!\n\r"},
        {"old-style JPEG", {.compression = 6}, "ERROR - Old-style JPEG Compression Not Supported!\n\r"},
        {"JBIG", {.compression = 34661}, "ERROR - JBIG Compression Not Supported!\n\r"},
        {"SGILog", {.compression = 34676}, "ERROR - SGILog Compression Not Supported!\n\r"},
        {"LERC", {.compression = 34887}, "ERROR - LERC Compression Not Supported!\n\r"},
        {"unknown compression", {.compression = 12345}, "ERROR - Compression 12345 Not Supported!\n\r"},
        {"16-bit palette", {.bits = 16, .photometric = 3},
         "ERROR - Greater Than 8 Bit Palette Pixels Not Supported ... For Now!\n\r"},
        {"planar 3", {.planar = 3}, "ERROR - Planar Configuration 3 Not Supported!\n\r"},
        {"sample format 4", {.format = 4}, "ERROR - This Sample Format Not Supported!\n\r"},
        {"8-bit floating point", {.format = 3}, "ERROR - 8 Bit Floating Point Samples Not Supported!\n\r"},
        {"RGB of one sample", with_photometric(2, 1),
         "ERROR - 1 Samples Per Pixel Too Few For This Photometric Interp.!\n\r"},
        {"16-bit YCbCr", {.bits = 16, .spp = 3, .photometric = 6, .sub = {1, 1}}, "ERROR - 16 Bit YCbCr Not Supported!\n\r"},
        {"YCbCr 1 x 4", {.spp = 3, .photometric = 6, .rows_per_strip = 8, .sub = {1, 4}},
         "ERROR - YCbCr Subsampling 1 x 4 Not Supported!\n\r"},
        {"YCbCr 2 x 2 planes", {.spp = 3, .photometric = 6, .planar = 2, .sub = {2, 2}},
         "ERROR - YCbCr Subsampling 2 x 2 Not Supported!\n\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = layout_file(c.l).write(tmp.path, "refused.tif");
        int result = -1;
        EXPECT_EQ(read(path, true, result), c.message);
        EXPECT_EQ(result, 1);
        tf_close_file();
        read(path, false, result);
        EXPECT_EQ(tf_extended_shows(), 0);
        tf_close_file();
    }
    // Samples of different sizes, and a colour map of the wrong size.
    tiff_builder mixed;
    uint32_t at = mixed.blob(std::vector<uint8_t>(40, 1));
    mixed.dir().add(256, LONG, {4}).add(257, LONG, {2}).add(258, SHORT, {8, 16, 8}).add(262, SHORT, {2});
    mixed.add(273, LONG, {at}).add(277, SHORT, {3}).add(279, LONG, {40});
    tiff_builder short_map;
    at = short_map.blob(std::vector<uint8_t>(8, 1));
    short_map.dir().add(256, LONG, {4}).add(257, LONG, {2}).add(258, SHORT, {4}).add(262, SHORT, {3});
    short_map.add(273, LONG, {at}).add(279, LONG, {4}).add(320, SHORT, std::vector<uint32_t>(3 * 8, 0));
    for (const auto& [b, message] : {std::pair{&mixed, "ERROR - Samples Of Different Sizes Not Supported!\n\r"},
                                     std::pair{&short_map, "ERROR - Color Map Missing Or Not Of 3 x 16 Entries!\n\r"}}) {
        int result = -1;
        EXPECT_EQ(read(b->write(tmp.path, "refused.tif"), true, result), message);
        EXPECT_EQ(result, 1);
        tf_close_file();
    }
    // A compression it reads, in a build without its codec.
    for (uint16_t c : {uint16_t(5), uint16_t(8), uint16_t(32773), uint16_t(34925), uint16_t(50000)})
        if (!tf_codec_of(c)) {
            int result = -1;
            std::string messages = read(layout_file({.compression = c}).write(tmp.path, "refused.tif"), true, result);
            EXPECT_NE(messages.find(" Compression Not Supported!\n\r"), std::string::npos) << messages;
            EXPECT_EQ(result, 1);
            tf_close_file();
        }
}

// After the faithful reader refused a directory (or found no strips to draw), a quiet look
// says whether the extended one would show it: no message, the file where it was, the
// fields as the faithful reader left them.
TEST_F(ExtendedReader, SaysQuietlyWhatItWouldShow)
{
    struct look {
        const char* name;
        layout l;
        int shows;
    } cases[] = {
        {"16-bit grey", {.bits = 16}, 1},
        {"planes", {.spp = 3, .photometric = 2, .planar = 2}, 1},
        {"CMYK", {.spp = 4, .photometric = 5}, 1},
        {"tiles", {.tile = 16}, 1},
        {"YCbCr", {.spp = 3, .photometric = 6, .rows_per_strip = 8, .sub = {2, 2}}, 1},
        {"CIELab", with_photometric(8, 3), 0},
        {"old-style JPEG", {.compression = 6}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        read(layout_file(c.l).write(tmp.path, "look.tif"), false, result);
        EXPECT_TRUE(result == 1 || tf_check_image() == 1);
        const int32_t at = dos_tell(TF_FILE_HANDLE);
        const uint32_t width = TF_ImageWidth, next = TF_FILE_PTR;
        const uint16_t photometric = TF_PhotometricInterpretation;
        {
            call_log log;
            EXPECT_EQ(tf_extended_shows(), c.shows);
            EXPECT_EQ(log.strings, "");
        }
        EXPECT_EQ(dos_tell(TF_FILE_HANDLE), at);
        EXPECT_EQ(TF_ImageWidth, width);
        EXPECT_EQ(TF_FILE_PTR, next);
        EXPECT_EQ(TF_PhotometricInterpretation, photometric);
        tf_close_file();
    }
    // BigTIFF fails the faithful header check; the look reads the header again.
    const std::string big = layout_file({.bigtiff = true}).write(tmp.path, "big.tif");
    tf_set_extended(0);
    ASSERT_EQ(tf_open_file(big.c_str()), 0);
    EXPECT_EQ(tf_get_file_info(), 1);
    EXPECT_EQ(tf_extended_shows(), 1);
    tf_close_file();
}

// Every field decoded wherever it stands, as stored: the faithful reader stops at the
// 16-bit samples and leaves the later fields at their defaults.
TEST_F(ExtendedReader, DecodesEveryFieldAsStored)
{
    tiff_builder b;
    const uint32_t at = b.blob(std::vector<uint8_t>(4 * 3 * 2 * 3, 9));
    b.dir().add(254, LONG, {2}).add(256, SHORT, {4}).add(257, LONG, {3}).add(258, SHORT, {16, 16, 16});
    b.add(259, SHORT, {1}).add(262, SHORT, {2}).add(273, LONG, {at, at + 24, at + 48}).add(277, SHORT, {3});
    b.add(278, LONG, {1}).add(279, LONG, {24, 24, 24}).add(282, RATIONAL, {72, 1}).add(283, RATIONAL, {96, 2});
    b.add(284, SHORT, {2}).add(296, SHORT, {3}).add(317, SHORT, {2});
    const std::string path = b.write(tmp.path, "fields.tif");
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "faithful");
        int result = -1;
        const std::string messages = read(path, extended, result);
        EXPECT_EQ(result, extended ? 0 : 1);
        EXPECT_EQ(messages, extended ? "" : "ERROR - Only 8x8x8 Bit True Color Pixels Supported!\n\r");
        EXPECT_EQ(TF_NewSubfileType, 2u);
        EXPECT_EQ(TF_ImageWidth, 4u);
        EXPECT_EQ(TF_ImageLength, 3u);
        EXPECT_EQ(TF_BitsPerSample[0], 16);
        if (!extended) {
            EXPECT_EQ(TF_XResolution_int, 300u);
            tf_close_file();
            continue;
        }
        EXPECT_EQ(TF_BitsPerSample[2], 16);
        EXPECT_EQ(TF_PhotometricInterpretation, 2);
        EXPECT_EQ(TF_SamplesPerPixel, 3);
        EXPECT_EQ(TF_RowsPerStrip, 1u);
        EXPECT_EQ(TF_StripOffsets[2], at + 48);
        EXPECT_EQ(TF_StripByteCounts[1], 24u);
        EXPECT_EQ(TF_XResolution_int, 72u);
        EXPECT_EQ(TF_YResolution_int, 96u);
        EXPECT_EQ(TF_YResolution_frac, 2u);
        EXPECT_EQ(TF_PlanarConfiguration, 2);
        EXPECT_EQ(TF_ResolutionUnit, 3);
        EXPECT_EQ(TF_Predictor, 2);
        // Drawing leaves them as stored: the furniture shows them.
        tf_display_image(0, 200);
        EXPECT_EQ(TF_BitsPerSample[1], 16);
        EXPECT_EQ(TF_ImageWidth, 4u);
        EXPECT_EQ(TF_PhotometricInterpretation, 2);
        tf_close_file();
    }
}

// A BigTIFF chain, in either byte order: counted, walked and each directory read.
TEST_F(ExtendedReader, WalksABigTiffChain)
{
    for (bool mm : {false, true}) {
        SCOPED_TRACE(mm ? "MM" : "II");
        tiff_builder b(mm);
        b.bigtiff();
        const uint32_t at = b.blob({1, 2, 3, 4, 5, 6, 7, 8});
        for (uint32_t width : {3u, 5u, 8u})
            b.dir().add(256, LONG, {width}).add(257, SHORT, {1}).add(258, SHORT, {8}).add(262, SHORT, {1})
                .add(273, LONG8, {at}).add(279, LONG8, {width});
        const std::string path = b.write(tmp.path, "chain.tif");
        tf_set_extended(1);
        ASSERT_EQ(tf_open_file(path.c_str()), 0);
        ASSERT_EQ(tf_get_file_info(), 0);
        EXPECT_EQ(TF_BYTE_ORDER, mm ? 1 : 0);
        EXPECT_EQ(TF_Num_Ifd, 3);
        EXPECT_EQ(tf_skip_ifd(2), 0);
        tf_set_defaults();
        EXPECT_EQ(tf_read_ifd(), 0);
        EXPECT_EQ(TF_ImageWidth, 8u);
        EXPECT_EQ(TF_StripOffsets[0], at);
        EXPECT_EQ(TF_FILE_PTR, 0u);
        tf_display_image(0, 300);
        EXPECT_EQ(px(7, 300), 8);
        tf_close_file();
    }
}

// Stored rows 1 2 3 / 4 5 6 as each Orientation shows them, read off the screen.
TEST_F(ExtendedReader, TurnsThePictureAsTheOrientationSays)
{
    struct turned {
        uint16_t orientation;
        uint32_t width;
        std::vector<uint8_t> shown;  // rows top to bottom
    } cases[] = {
        {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}}, {3, 3, {6, 5, 4, 3, 2, 1}},
        {4, 3, {4, 5, 6, 1, 2, 3}}, {5, 2, {1, 4, 2, 5, 3, 6}}, {6, 2, {4, 1, 5, 2, 6, 3}},
        {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        tiff_builder b;
        const uint32_t at = b.blob({1, 2, 3, 4, 5, 6});
        b.dir().add(256, LONG, {3}).add(257, LONG, {2}).add(258, SHORT, {8}).add(262, SHORT, {3});
        b.add(273, LONG, {at}).add(274, SHORT, {c.orientation}).add(279, LONG, {6});
        b.add(320, SHORT, std::vector<uint32_t>(768, 0));
        int result = -1;
        read(b.write(tmp.path, "turn.tif"), true, result);
        ASSERT_EQ(result, 0);
        std::memset(bios_vram(), 0xEE, bios_vram_size());
        tf_display_image(10, 300);
        tf_close_file();
        std::vector<uint8_t> seen;
        const uint32_t height = 6 / c.width;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                seen.push_back(px(10 + x, 300 + y));
        EXPECT_EQ(seen, c.shown);
        EXPECT_EQ(px(10 + c.width, 300), 0xEE);
        EXPECT_EQ(px(10, 300 + height), 0xEE);
    }
}

// Strips that cannot be read or decoded: their rows index 0, the others drawn, one message,
// the picture counted as not shown; a later whole picture counts as shown again.
TEST_F(ExtendedReader, DrawsStripsItCannotDecodeAsIndexZero)
{
    // First of all, before any piece was ever read: a strip past the end of the file.
    tiff_builder lost;
    lost.dir().add(256, LONG, {3}).add(257, LONG, {2}).add(258, SHORT, {8}).add(262, SHORT, {1});
    lost.add(273, LONG, {5000}).add(279, LONG, {6});
    int lost_result = -1;
    read(lost.write(tmp.path, "lost.tif"), true, lost_result);
    ASSERT_EQ(lost_result, 0);
    tf_display_image(0, 300);
    tf_close_file();
    EXPECT_EQ(tf_display_complete(), 0);
    EXPECT_EQ(px(2, 301), 0);

    tiff_builder b;
    const uint32_t at = b.blob({10, 11, 12, 13, 20, 21});
    b.dir().add(256, LONG, {2}).add(257, LONG, {4}).add(258, SHORT, {8}).add(262, SHORT, {1});
    b.add(273, LONG, {at, 100000, at + 4}).add(278, LONG, {2}).add(279, LONG, {4, 4, 1});
    int result = -1;
    read(b.write(tmp.path, "cut.tif"), true, result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(draw(0, 300), "ERROR - Part Of The Image Could Not Be Decoded: data past the end of the file\n\r");
    EXPECT_EQ(tf_display_complete(), 0);
    const std::vector<uint8_t> want = {10, 11, 12, 13, 0, 0, 0, 0};
    std::vector<uint8_t> seen;
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 2; ++x)
            seen.push_back(px(x, 300 + y));
    EXPECT_EQ(seen, want);

    // Tiles the table does not list, of a picture far wider and longer than the screen: the
    // rest painted as a few regions, not piece by piece or pixel by pixel.
    tiff_builder wide;
    const uint32_t tile = wide.blob(std::vector<uint8_t>(256, 7));
    wide.dir().add(256, LONG, {60000}).add(257, LONG, {3000}).add(258, SHORT, {8}).add(262, SHORT, {1});
    wide.add(322, LONG, {16}).add(323, LONG, {16}).add(324, LONG, {tile}).add(325, LONG, {256});
    read(wide.write(tmp.path, "wide.tif"), true, result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(draw(0, 0), "ERROR - Part Of The Image Could Not Be Decoded: no offset for it\n\r");
    EXPECT_EQ(tf_display_complete(), 0);
    EXPECT_EQ(px(15, 15), 7);
    EXPECT_EQ(px(16, 15), 0);
    EXPECT_EQ(px(15, 16), 0);

    // A strip of two rows listed for a picture of 100 million: the rows past the table are
    // drawn as index 0 over every line they reach, not one by one.
    tiff_builder tall;
    const uint32_t two = tall.blob({10, 11, 12, 13});
    tall.dir().add(256, LONG, {2}).add(257, LONG, {100000000}).add(258, SHORT, {8}).add(262, SHORT, {1});
    tall.add(273, LONG, {two}).add(278, LONG, {2}).add(279, LONG, {4});
    read(tall.write(tmp.path, "tall.tif"), true, result);
    ASSERT_EQ(result, 0);
    std::memset(bios_vram(), 0xEE, bios_vram_size());
    tf_display_image(0, 300);
    tf_close_file();
    EXPECT_EQ(tf_display_complete(), 0);
    EXPECT_EQ(px(0, 300), 0);
    EXPECT_EQ(px(1, 479), 0);

    read(layout_file({}).write(tmp.path, "whole.tif"), true, result);
    tf_display_image(0, 300);
    tf_close_file();
    EXPECT_EQ(tf_display_complete(), 1);
}

}  // namespace
