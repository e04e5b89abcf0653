// Directory decoding and the strip tables.
#include "tests/support.h"
#include "kit/tiff_builder.h"
#include "tifflb/tifflb.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

struct Ifd : ::testing::Test {
    temp_folder tmp;
    const std::string dir = tmp.path;
    // Collects the strings written through the BIOS, so that tests can compare the decoder's
    // messages exactly, line ends "\n\r" included.
    call_log log;

    void SetUp() override { reset_machine(); }
    void TearDown() override
    {
        // A test that stopped at a failed assertion may still have its file open; it is closed
        // before the temporary folder goes away.
        if (TF_FILE_HANDLE > 0)
            tf_close_file();
    }

    // Opens the file, checks it and decodes its first directory; returns tf_read_ifd's
    // result, with only the decoder's messages left in the log.
    int decode(const tiff_builder& b) { return decode(b.build()); }
    // The calls have a fixed order: the header check finds the byte order and first directory, and
    // the defaults must be in place before decoding, since a field without an entry keeps its
    // default. Several tests use that, reading ResolutionUnit as 2 when its entry was not reached.
    int decode(const std::vector<uint8_t>& bytes)
    {
        reset_machine();
        std::string path = write_file(dir, "t.tif", bytes);
        EXPECT_EQ(tf_open_file(path.c_str()), 0);
        EXPECT_EQ(tf_get_file_info(), 0);
        tf_set_defaults();
        log.strings.clear();
        return tf_read_ifd();
    }
};

// Gives first, first + step and so on: iota(30, 100, 1000) runs from 100 to 29100, which still
// fits in a SHORT.
std::vector<uint32_t> iota(uint32_t n, uint32_t first, uint32_t step)
{
    std::vector<uint32_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = first + i * step;
    return v;
}

TEST_F(Ifd, TypicalDirectoryInEitherByteOrder)
{
    for (bool big : {false, true}) {
        // Width, length and rows per strip may be stored as SHORT or LONG, and where a SHORT sits
        // in the 4-byte value field depends on the byte order. The four combinations must decode
        // alike.
        for (uint16_t type : {SHORT, LONG}) {
            tiff_builder b(big);
            b.dir()
                .add(254, LONG, {0})
                .add(256, type, {640})
                .add(257, type, {480})
                .add(258, SHORT, {8})
                .add(259, SHORT, {1})
                .add(262, SHORT, {1})
                .add(273, LONG, {8})
                .add(277, SHORT, {1})
                .add(278, type, {480})
                .add(279, LONG, {307200})
                .add(282, RATIONAL, {72, 1})
                .add(283, RATIONAL, {96, 2})
                .add(284, SHORT, {1})
                .add(296, SHORT, {3})
                .add(305, ASCII, {'a', 'b', 'c', 'd', 'e', 0});
            ASSERT_EQ(decode(b), 0);
            EXPECT_EQ(log.strings, "");
            EXPECT_EQ(TF_BYTE_ORDER, big ? 1 : 0);
            EXPECT_EQ(TF_ImageWidth, 640u);
            EXPECT_EQ(TF_ImageLength, 480u);
            EXPECT_EQ(TF_RowsPerStrip, 480u);
            EXPECT_EQ(TF_BitsPerSample[0], 8);
            EXPECT_EQ(TF_BitsPerSample[1], 0);  // the single SHORT's padding
            // One SHORT fills half of the 4-byte field and both halves are stored, so the third
            // element keeps its default of 1.
            EXPECT_EQ(TF_BitsPerSample[2], 1);
            EXPECT_EQ(TF_StripOffsets[0], 8u);
            EXPECT_EQ(TF_StripByteCounts[0], 307200u);
            // The two parts of a RATIONAL are kept as they stand, numerator then denominator.
            // Nothing is divided: 96/2 stays 96 and 2.
            EXPECT_EQ(TF_XResolution_int, 72u);
            EXPECT_EQ(TF_XResolution_frac, 1u);
            EXPECT_EQ(TF_YResolution_int, 96u);
            EXPECT_EQ(TF_YResolution_frac, 2u);
            EXPECT_EQ(TF_ResolutionUnit, 3);
            // Zero means that no further directory follows.
            EXPECT_EQ(TF_FILE_PTR, 0u);
        }
    }
}

TEST_F(Ifd, ShortEntryTakesTheLowHalfWhateverThePaddingHolds)
{
    tiff_builder b(true);
    // The last two arguments are the value and the padding behind it. If the padding leaked in,
    // the width would not be 640 but a number with 0xBEEF in it.
    b.dir().raw_shorts(256, SHORT, 1, 640, 0xBEEF).raw_shorts(296, SHORT, 1, 2, 7);
    ASSERT_EQ(decode(b), 0);
    EXPECT_EQ(TF_ImageWidth, 640u);
    EXPECT_EQ(TF_ResolutionUnit, 2);
}

TEST_F(Ifd, BitsPerSample)
{
    const std::string greater = "ERROR - Greater Than 8 Bit Palette Pixels Not Supported ... For Now!\n\r";
    const std::string spp = "ERROR - Samples Per Pixel > 3 Not Supported ... Yet!\n\r";
    const std::string only888 = "ERROR - Only 8x8x8 Bit True Color Pixels Supported!\n\r";
    struct {
        const char* name;
        std::vector<uint32_t> values;
        int result;
        // The expected array shows how far storing got. Values are stored one at a time and the
        // first that is not 8 ends it, so 4 4 4 leaves 4, 1, 1 while 8 8 16 is stored whole. Four
        // values are refused by their count, before any is stored, and the defaults of 1 remain.
        uint16_t b0, b1, b2;
        std::string messages;
    } cases[] = {
        {"one 8", {8}, 0, 8, 0, 1, ""},
        {"one 4", {4}, 0, 4, 0, 1, ""},
        {"two 8", {8, 8}, 0, 8, 8, 1, ""},
        {"three 8 at an offset", {8, 8, 8}, 0, 8, 8, 8, ""},
        {"8 8 16", {8, 8, 16}, 1, 8, 8, 16, only888},
        {"4 4 4", {4, 4, 4}, 1, 4, 1, 1, only888},
        {"four values", {8, 8, 8, 8}, 1, 1, 1, 1, spp},
        {"one 16", {16}, 1, 16, 0, 1, greater},
    };
    for (const auto& c : cases) {
        tiff_builder b;
        b.dir().add(258, SHORT, c.values).add(296, SHORT, {3});
        EXPECT_EQ(decode(b), c.result) << c.name;
        EXPECT_EQ(TF_BitsPerSample[0], c.b0) << c.name;
        EXPECT_EQ(TF_BitsPerSample[1], c.b1) << c.name;
        EXPECT_EQ(TF_BitsPerSample[2], c.b2) << c.name;
        EXPECT_EQ(log.strings, c.messages) << c.name;
        // Only an accepted entry lets decoding reach the entry behind it.
        EXPECT_EQ(TF_ResolutionUnit, c.result ? 2 : 3) << c.name;
    }
}

// Each refused value is stored, reported, and ends the directory before the next entry.
TEST_F(Ifd, RefusedValues)
{
    struct {
        uint16_t tag;
        uint32_t value;
        bool refused;
        const char* message;
        // The globals behind these fields differ in width, so each row reads its own through a
        // small function and compares as 32 bits.
        uint32_t (*field)();
    } cases[] = {
        {259, 5, true, "ERROR - Compressed TIFF data Not Supported ... Yet!\n\r",
         [] { return uint32_t(TF_Compression); }},
        {259, 1, false, "", [] { return uint32_t(TF_Compression); }},
        {262, 4, true, "ERROR - This Photometric Interp. Not Supported ... Yet!\n\r",
         [] { return uint32_t(TF_PhotometricInterpretation); }},
        {262, 3, false, "", [] { return uint32_t(TF_PhotometricInterpretation); }},
        {277, 4, true, "ERROR - Samples Per Pixel > 3 Not Supported ... Yet!\n\r",
         [] { return uint32_t(TF_SamplesPerPixel); }},
        {277, 3, false, "", [] { return uint32_t(TF_SamplesPerPixel); }},
        {284, 2, true, "ERROR - This Planar Configuration Not Supported ... Yet!\n\r",
         [] { return uint32_t(TF_PlanarConfiguration); }},
        {317, 2, true, "ERROR - This Predictor Not Supported ... Yet!\n\r",
         [] { return uint32_t(TF_Predictor); }},
        {317, 1, false, "", [] { return uint32_t(TF_Predictor); }},
    };
    for (const auto& c : cases) {
        tiff_builder b;
        // Two entries follow the tested one. The undefined tag must add its message and 296 must
        // set the unit to 3 if decoding goes on; after a refusal neither may show. The tags are
        // out of ascending order, which the decoder has to accept.
        b.dir().add(c.tag, SHORT, {c.value}).add(0x7FFF, SHORT, {1}).add(296, SHORT, {3});
        std::string trailer = c.refused ? "" : "Undefined Field TAG!\n\rWill Try To Proceed.\n\r";
        EXPECT_EQ(decode(b), c.refused ? 1 : 0) << c.tag;
        EXPECT_EQ(c.field(), c.value) << c.tag;
        EXPECT_EQ(log.strings, c.message + trailer) << c.tag;
        EXPECT_EQ(TF_ResolutionUnit, c.refused ? 2 : 3) << c.tag;
        // After a refusal the pointer still holds 8, the start of this directory; after a complete
        // one it holds the link, here 0.
        EXPECT_EQ(TF_FILE_PTR, c.refused ? 8u : 0u) << c.tag;
    }
}

TEST_F(Ifd, ColorMapOf768IsAcceptedAnd769Refused)
{
    for (uint32_t count : {768u, 769u}) {
        tiff_builder b;
        // Offset 4000 lies past the end of this small file, and 768 still decodes without a
        // message: the decoder only notes where the map is and how long, and does not read it. A
        // refused 769 is noted all the same.
        b.dir().raw(320, SHORT, count, 4000);
        EXPECT_EQ(decode(b), count == 769 ? 1 : 0);
        EXPECT_EQ(TF_ColorMapOffset, 4000u);
        EXPECT_EQ(TF_ColorMapSize, count);
        EXPECT_EQ(log.strings, count == 769 ? "ERROR - Max Color Map Size = 256!\n\r" : "");
    }
}

TEST_F(Ifd, UndefinedTagsAreReportedAndIgnoredTagsAreSilent)
{
    tiff_builder b;
    b.dir()
        .add(256, SHORT, {10})
        .add(300, SHORT, {1})
        .add(305, ASCII, {'x', 0})
        .add(321, LONG, {5})
        .add(40000, LONG, {5})
        .add(296, SHORT, {1});
    ASSERT_EQ(decode(b), 0);
    const std::string undefined = "Undefined Field TAG!\n\rWill Try To Proceed.\n\r";
    // Three of the six tags are undefined: 300, 321 and 40000. Tag 305 is known but unused and
    // says nothing, and 296 behind them is still decoded.
    EXPECT_EQ(log.strings, undefined + undefined + undefined);
    EXPECT_EQ(TF_ImageWidth, 10u);
    EXPECT_EQ(TF_ResolutionUnit, 1);
}

TEST_F(Ifd, ImageLengthWithoutRowsPerStripSetsRowsPerStrip)
{
    tiff_builder b;
    b.dir().add(257, SHORT, {480});
    ASSERT_EQ(decode(b), 0);
    // Without a RowsPerStrip entry the whole picture is one strip, so its rows are the image
    // length.
    EXPECT_EQ(TF_RowsPerStrip, 480u);
}

TEST_F(Ifd, ChainOfThreeIsReadInTurn)
{
    tiff_builder b;
    b.dir().add(256, SHORT, {1}).dir().add(256, SHORT, {2}).dir().add(256, SHORT, {3});
    ASSERT_EQ(decode(b), 0);
    EXPECT_EQ(TF_ImageWidth, 1u);
    // Takes no argument: each call reads the directory at TF_FILE_PTR and leaves the link to the
    // next one there. After the third the pointer is 0, and a further call returns 1.
    EXPECT_EQ(tf_read_ifd(), 0);
    EXPECT_EQ(TF_ImageWidth, 2u);
    EXPECT_EQ(tf_read_ifd(), 0);
    EXPECT_EQ(TF_ImageWidth, 3u);
    EXPECT_EQ(TF_FILE_PTR, 0u);
    EXPECT_EQ(tf_read_ifd(), 1);
}

TEST_F(Ifd, CutDirectoriesEndWithoutRepeatingMessages)
{
    const std::string short_read = "Error - File Shorter Than Expected\n\r";
    tiff_builder b;
    b.dir().add(256, SHORT, {7}).add(257, SHORT, {9}).entry_count(65535);
    auto bytes = b.build();
    // Keeps 34 bytes: header, entry count and two entries, with the link gone as well.
    bytes.resize(8 + 2 + 12 * 2);  // both entries, then the file ends
    EXPECT_EQ(decode(bytes), 1);
    EXPECT_EQ(TF_ImageWidth, 7u);
    EXPECT_EQ(TF_ImageLength, 9u);
    // Decoding must stop at the first entry it cannot read; going on to the claimed count would
    // repeat the message tens of thousands of times.
    EXPECT_EQ(log.strings, short_read);
    EXPECT_EQ(TF_FILE_PTR, 8u);

    bytes.resize(8 + 1);  // the entry count itself is cut
    EXPECT_EQ(decode(bytes), 1);
    EXPECT_EQ(log.strings, short_read);
}

TEST_F(Ifd, CutLinkEndsTheChain)
{
    tiff_builder b;
    b.dir().add(256, SHORT, {7});
    auto bytes = b.build();
    // The link is the last thing in this file, so 25 of 26 bytes leave it one byte short. The
    // directory still counts as read, and the cut link as 0, the end of the chain.
    bytes.resize(bytes.size() - 1);
    EXPECT_EQ(decode(bytes), 0);
    EXPECT_EQ(TF_FILE_PTR, 0u);
}

TEST_F(Ifd, StripTablesInTheEntry)
{
    tiff_builder b;
    // Both tables fit in the 4-byte value field, one LONG or two SHORTs, so they have to be taken
    // from the entry and not looked up at an offset.
    b.dir().add(273, LONG, {8}).add(279, SHORT, {8, 1000});
    TF_StripOffsets[1] = 55;
    ASSERT_EQ(decode(b), 0);
    EXPECT_EQ(TF_StripOffsets[0], 8u);
    EXPECT_EQ(TF_StripByteCounts[0], 8u);
    EXPECT_EQ(TF_StripByteCounts[1], 1000u);
}

TEST_F(Ifd, StripTablesAtAnOffsetInEitherByteOrder)
{
    for (bool big : {false, true}) {
        for (uint16_t type : {SHORT, LONG}) {
            tiff_builder b(big);
            // Thirty values take 60 bytes as SHORT and 120 as LONG, so both tables lie outside the
            // entry and each value needs its own widening and byte order.
            b.dir().add(273, type, iota(30, 100, 1000)).add(279, type, iota(30, 7, 3));
            ASSERT_EQ(decode(b), 0);
            for (uint32_t i = 0; i < 30; ++i) {
                EXPECT_EQ(TF_StripOffsets[i], 100 + i * 1000) << i;
                EXPECT_EQ(TF_StripByteCounts[i], 7 + i * 3) << i;
            }
            // The element behind the last value must keep the 0 of the reset.
            EXPECT_EQ(TF_StripOffsets[30], 0u);
        }
    }
}

TEST_F(Ifd, StripTablesHoldAtMost1024)
{
    tiff_builder ok;
    ok.dir().add(279, LONG, iota(1024, 1, 1));
    ASSERT_EQ(decode(ok), 0);
    EXPECT_EQ(TF_StripByteCounts[1023], 1024u);

    for (uint16_t tag : {uint16_t(273), uint16_t(279)}) {
        tiff_builder b;
        // One value too many refuses the whole table. It is not cut to 1024: the first value, 5,
        // must not appear in either array.
        b.dir().add(tag, LONG, iota(1025, 5, 1));
        TF_StripOffsets[0] = TF_StripByteCounts[0] = 0;
        EXPECT_EQ(decode(b), 1);
        EXPECT_EQ(TF_StripOffsets[0], 0u);
        EXPECT_EQ(TF_StripByteCounts[0], 0u);
        EXPECT_EQ(log.strings, std::string(tag == 273 ? "Problem in TF_STRIPOFFSETS()\n\r"
                                                      : "Problem in TF_STRIPBYTECOUNTS()\n\r") +
                                   "Currently Only Support up to 1024 Strips!\n\r");
    }
}

// Tables of wide types are read from one 4096-byte block, each value as 32 bits at 4i.
TEST_F(Ifd, WideAndDamagedTypesStayInsideTheBlock)
{
    struct {
        uint16_t type;
        // Stepping by 4 bytes whatever the type keeps the largest index inside the block: element
        // 1023 is at byte 4092, although 1024 RATIONALs take 8192 bytes in the file.
        uint32_t count;
    } cases[] = {{RATIONAL, 1024}, {DOUBLE, 1024}, {SRATIONAL, 600}, {BYTE, 12}};
    for (const auto& c : cases) {
        std::vector<uint8_t> data(c.count * 8);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7);
        tiff_builder b;
        uint32_t at = b.blob(data);
        b.dir().raw(273, c.type, c.count, at);
        ASSERT_EQ(decode(b), 0) << c.type;
        EXPECT_EQ(TF_StripOffsets[1], tf_sub_28(data.data(), 4)) << c.type;
        // The twelve BYTE values fill just 12 bytes of the block, so element 11, at byte 44, finds
        // 0 and not the file's data that happens to lie there.
        EXPECT_EQ(TF_StripOffsets[c.count - 1],
                  c.count * 4 <= data.size() && c.type != BYTE
                      ? tf_sub_28(data.data(), 4 * (c.count - 1))
                      : 0u)
            << c.type;
    }
    // A type the reader does not know has no size: its value stands in the entry.
    tiff_builder b;
    b.dir().raw(273, 99, 5, 1234);
    ASSERT_EQ(decode(b), 0);
    EXPECT_EQ(TF_StripOffsets[0], 1234u);
}

TEST_F(Ifd, DefaultByteCounts)
{
    // Without a StripByteCounts entry the sizes are worked out as row bytes x rows per strip. 100
    // x 75 RGB with 10 rows gives 300 x 10 = 3000, in 8 strips as 7.5 is rounded up. Rows are
    // rounded to whole bytes one by one: 13 pixels of 1 bit take 2 bytes, so 4 rows take 8. Zero
    // rows or length gives one strip of size 0, and 5000 strips stop at the table's 1024.
    struct {
        const char* name;
        uint32_t width, length, bits, samples;
        bool rows_entry;
        uint32_t rows;
        uint32_t expected;
        uint32_t strips;
    } cases[] = {
        {"640x480 grey, 16 rows", 640, 480, 8, 1, true, 16, 10240, 30},
        {"100x75 RGB, 10 rows", 100, 75, 8, 3, true, 10, 3000, 8},
        {"640x480 grey, one strip", 640, 480, 8, 1, false, 0, 307200, 1},
        {"13 wide, 1 bit", 13, 4, 1, 1, false, 0, 8, 1},
        {"rows per strip 0", 640, 480, 8, 1, true, 0, 0, 1},
        {"length 0", 640, 0, 8, 1, false, 0, 0, 1},
        {"one row a strip, 5000 rows", 4, 5000, 8, 1, true, 1, 4, 1024},
    };
    for (const auto& c : cases) {
        tiff_builder b;
        b.dir().add(256, LONG, {c.width}).add(257, LONG, {c.length}).add(258, SHORT, {c.bits});
        if (c.samples != 1)
            b.add(258, SHORT, {8, 8, 8}).add(277, SHORT, {c.samples});
        if (c.rows_entry)
            b.add(278, LONG, {c.rows});
        ASSERT_EQ(decode(b), 0) << c.name;
        for (uint32_t i = 0; i < c.strips; ++i) {
            ASSERT_EQ(TF_StripByteCounts[i], c.expected) << c.name << " entry " << i;
        }
        // A full table has no element behind its last one to look at.
        if (c.strips < 1024) {
            EXPECT_EQ(TF_StripByteCounts[c.strips], 0u) << c.name;  // as reset
        }
    }
}

TEST_F(Ifd, DefaultOneStripWrapsModulo32Bits)
{
    tiff_builder b;
    b.dir().add(256, LONG, {640}).add(258, SHORT, {8});  // no ImageLength: one strip of 2^32-1 rows
    ASSERT_EQ(decode(b), 0);
    // 640 x (2^32 - 1) wraps to 2^32 - 640, which is 4294966656.
    EXPECT_EQ(TF_StripByteCounts[0], uint32_t(640u * 4294967295u));
}

}  // namespace
