// Image display and prime colours: palettes, rows of palette indices, strips, and the
// pictures' limits, on the default card in mode 101h (640 x 480), each with the window sets
// answered inline and with the calls observed, and each with 8-bit rows drawn from the file
// buffer and copied into the row buffer first.
#include "bios/windows.h"
#include "qel_all/qel_all.h"
#include "tests/draw_support.h"
#include "tests/support.h"
#include "kit/tiff_builder.h"
#include "tifflb/rows.h"
#include "tifflb/tifflb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>

namespace {

constexpr uint8_t MARK = 0x3F;  // a DAC component no palette of these images produces at 16+

// The two ways of 8-bit rows: drawn from where they lie in the file buffer, or copied.
enum class row_path { in_place, copied };
using display_path = std::tuple<window_path, row_path>;

void PrintTo(row_path path, std::ostream* out)
{
    *out << (path == row_path::in_place ? "in_place" : "copied");
}

std::string display_path_name(const ::testing::TestParamInfo<display_path>& info)
{
    return ::testing::PrintToString(std::get<0>(info.param)) + "_" + ::testing::PrintToString(std::get<1>(info.param));
}

struct Display : ::testing::TestWithParam<display_path> {
    temp_folder tmp;
    const std::string dir = tmp.path;
    screen_capture screen;

    bool fast() const { return std::get<0>(GetParam()) == window_path::fast; }

    void SetUp() override
    {
        window_path_begin(std::get<0>(GetParam()));
        tf_rows_in_place(std::get<1>(GetParam()) == row_path::in_place);
        reset_machine();
        ASSERT_EQ(qel_init(0x101), 0);
        // Every register a marked colour, to see which ones an image's palette replaces.
        uint8_t table[768];
        for (int i = 0; i < 768; ++i)
            table[i] = uint8_t(i % 3 == 0 ? MARK : 1);
        qel_write_color_block(0, 256, table);
        std::memset(bios_vram(), 0xEE, bios_vram_size());
    }
    void TearDown() override
    {
        if (TF_FILE_HANDLE > 0)
            tf_close_file();
        tf_rows_in_place(true);
        window_path_end();
    }

    // Decodes the file's first directory and draws it at (x0, y0); returns the messages,
    // which only an observer sees.
    std::string show(const tiff_builder& b, int16_t x0 = 0, int16_t y0 = 0)
    {
        std::string path = b.write(dir, "t.tif");
        EXPECT_EQ(tf_open_file(path.c_str()), 0);
        EXPECT_EQ(tf_get_file_info(), 0);
        tf_set_defaults();
        EXPECT_EQ(tf_read_ifd(), 0);
        std::unique_ptr<call_log> log;
        if (!fast())
            log = std::make_unique<call_log>();
        tf_display_image(x0, y0);
        tf_close_file();
        return log ? log->strings : "";
    }

    // The bank the write window stands on.
    static uint32_t window_bank() { return g_windows.pos[WriteWin] / WinBytes; }

    static uint8_t px(uint32_t x, uint32_t y) { return bios_vram()[y * BytesPerScanLine + x]; }
    static std::vector<uint8_t> row(uint32_t y, uint32_t x0, uint32_t n)
    {
        return {bios_vram() + y * BytesPerScanLine + x0, bios_vram() + y * BytesPerScanLine + x0 + n};
    }
    static std::vector<uint8_t> dac(uint8_t i) { return {bios_dac()[i][0], bios_dac()[i][1], bios_dac()[i][2]}; }
};

INSTANTIATE_TEST_SUITE_P(, Display,
                         ::testing::Combine(::testing::ValuesIn(WINDOW_PATHS),
                                            ::testing::Values(row_path::in_place, row_path::copied)),
                         display_path_name);

// A one-strip image of the given rows, each row's bytes as given.
tiff_builder image(uint32_t width, uint32_t length, uint16_t photometric, std::vector<uint32_t> bits,
                   const std::vector<uint8_t>& data, uint32_t rows_per_strip = 0)
{
    tiff_builder b;
    uint32_t at = b.blob(data);
    b.dir().add(256, LONG, {width}).add(257, LONG, {length}).add(258, SHORT, bits);
    b.add(262, SHORT, {photometric}).add(273, LONG, {at});
    if (bits.size() > 1)
        b.add(277, SHORT, {uint32_t(bits.size())});
    if (rows_per_strip)
        b.add(278, LONG, {rows_per_strip});
    b.add(279, LONG, {uint32_t(data.size())});
    return b;
}

TEST_P(Display, GreyRamps)
{
    struct {
        uint16_t bits, photometric;
        std::vector<uint8_t> levels;  // entries 0, 1, ... of the ramp
    } cases[] = {
        {1, 1, {0, 63}},
        {1, 0, {63, 0}},
        {2, 1, {0, 21, 42, 63}},
        {3, 1, {0, 9, 18, 27, 36, 45, 54, 63}},
        {4, 1, {0, 4, 8, 13, 17, 21, 25, 29, 34, 38, 42, 46, 50, 55, 59, 63}},
        {4, 0, {63, 59, 55, 50, 46, 42, 38, 34, 29, 25, 21, 17, 13, 8, 4, 0}},
    };
    for (const auto& c : cases) {
        SetUp();
        show(image(8, 1, c.photometric, {c.bits}, {0, 0, 0, 0, 0, 0, 0, 0}));
        for (size_t v = 0; v < c.levels.size(); ++v)
            EXPECT_EQ(dac(uint8_t(v)), std::vector<uint8_t>(3, c.levels[v])) << c.bits << " bits, entry " << v;
        EXPECT_EQ(dac(uint8_t(c.levels.size()))[0], MARK) << "entries past the ramp keep their colours";
    }
    SetUp();
    show(image(1, 1, 1, {8}, {0}));
    for (uint32_t v = 0; v < 256; ++v)
        EXPECT_EQ(dac(uint8_t(v))[1], (126 * v + 255) / 510) << v;
    EXPECT_EQ(dac(128)[0], 32);
}

TEST_P(Display, RowsBecomePaletteIndices)
{
    struct {
        const char* name;
        uint32_t width;
        uint16_t photometric;
        std::vector<uint32_t> bits;
        std::vector<uint8_t> data;
        std::vector<uint8_t> indices;
    } cases[] = {
        {"1 bit", 8, 1, {1}, {0x80}, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"1 bit, 4 wide", 4, 1, {1}, {0x90}, {1, 0, 0, 1}},
        {"1 bit, 0xA0", 8, 0, {1}, {0xA0}, {1, 0, 1, 0, 0, 0, 0, 0}},
        {"3 bits across bytes", 5, 1, {3}, {0b10100111, 0b01110100}, {5, 1, 6, 7, 2}},
        {"4 bits", 3, 3, {4}, {0x1F, 0xA0}, {1, 15, 10}},
        {"8 bits", 3, 3, {8}, {7, 200, 255}, {7, 200, 255}},
        {"rgb", 2, 2, {8, 8, 8}, {255, 128, 64, 0, 255, 3}, {241, 28}},
        // Extra samples (alpha) behind the grey or the index are dropped.
        {"8-bit grey and alpha", 3, 1, {8, 8}, {10, 255, 20, 0, 30, 128}, {10, 20, 30}},
        {"8-bit grey and two extra samples", 2, 0, {8, 8, 8}, {5, 1, 2, 6, 3, 4}, {5, 6}},
        {"8-bit palette and alpha", 2, 3, {8, 8}, {7, 9, 200, 1}, {7, 200}},
        {"4-bit grey and alpha", 3, 1, {4, 4}, {0x1F, 0x2E, 0x3D}, {1, 2, 3}},
        {"1-bit grey and alpha", 4, 1, {1, 1}, {0x8D}, {1, 0, 1, 0}},
        {"3-bit grey and 5-bit alpha", 2, 1, {3, 5}, {0xBF, 0x40}, {5, 2}},
    };
    for (const auto& c : cases) {
        SetUp();
        show(image(c.width, 1, c.photometric, c.bits, c.data), 10, 7);
        EXPECT_EQ(row(7, 10, c.width), c.indices) << c.name;
        EXPECT_EQ(px(10 + c.width, 7), 0xEE) << c.name << ": nothing right of the row";
    }
}

// Every width, so that each pixel of a row is reduced alike however the row is split into
// blocks of pixels; red, green and blue differ in every pixel.
TEST_P(Display, RgbRowsOfEveryWidthReduceEachPixel)
{
    uint32_t seed = 12345;
    for (uint32_t width = 1; width <= 70; ++width) {
        SetUp();
        std::vector<uint8_t> data(3 * width);
        for (auto& b : data)
            b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
        show(image(width, 1, 2, {8, 8, 8}, data), 3, 5);
        for (uint32_t i = 0; i < width; ++i) {
            const uint8_t* p = &data[3 * i];
            ASSERT_EQ(px(3 + i, 5), uint8_t((p[0] & 0xE0) | ((p[1] >> 5) << 2) | (p[2] >> 6)))
                << "width " << width << ", pixel " << i;
        }
        ASSERT_EQ(px(3 + width, 5), 0xEE) << width;
    }
}

TEST_P(Display, ThreeThreeTwoPaletteAndItsPrimeColours)
{
    show(image(1, 1, 2, {8, 8, 8}, {255, 128, 64}));
    EXPECT_EQ(px(0, 0), 241);
    EXPECT_EQ(dac(241), (std::vector<uint8_t>{63, 36, 21}));
    EXPECT_EQ(dac(0x1F), (std::vector<uint8_t>{0, 63, 63}));
    tf_set_prime_colors();
    EXPECT_EQ((std::vector<uint16_t>{TF_Black, TF_Red, TF_Orange, TF_Yellow, TF_Green, TF_Aqua,
                                     TF_Blue, TF_Violet, TF_White}),
              (std::vector<uint16_t>{0, 224, 252, 252, 28, 31, 3, 227, 255}));
}

TEST_P(Display, PrimeColoursOfOtherPalettes)
{
    auto picks = [] {
        tf_set_prime_colors();
        return std::vector<uint16_t>{TF_Black, TF_Red,  TF_Orange, TF_Yellow, TF_Green,
                                     TF_Aqua,  TF_Blue, TF_Violet, TF_White};
    };
    show(image(1, 1, 1, {8}, {0}));
    EXPECT_EQ(picks(), (std::vector<uint16_t>{0, 253, 253, 253, 253, 253, 253, 253, 253}));
    show(image(1, 1, 0, {8}, {0}));
    EXPECT_EQ(picks(), (std::vector<uint16_t>{253, 0, 0, 0, 0, 0, 0, 0, 0}));

    uint8_t table[768];
    std::memset(table, 20, sizeof table);
    qel_write_color_block(0, 256, table);
    EXPECT_EQ(picks(), std::vector<uint16_t>(9, 0));

    table[21] = table[27] = 63;
    table[22] = table[23] = table[28] = table[29] = 0;  // entries 7 and 9: (63, 0, 0)
    qel_write_color_block(0, 256, table);
    EXPECT_EQ(picks()[1], 7);
}

TEST_P(Display, ColourMapLoadsItsOwnEntriesOnly)
{
    tiff_builder b;
    std::vector<uint32_t> map(48);
    for (uint32_t i = 0; i < 16; ++i) {
        map[i] = 0xFFFF - i * 0x400;  // red
        map[16 + i] = i * 0x400;       // green
        map[32 + i] = 0x03FF;          // blue: below one step
    }
    uint32_t at = b.blob({0x0F, 0xF0});
    b.dir().add(256, SHORT, {4}).add(257, SHORT, {1}).add(258, SHORT, {4}).add(262, SHORT, {3});
    b.add(273, LONG, {at}).add(279, LONG, {2}).add(320, SHORT, map);
    show(b);
    for (uint8_t i = 0; i < 16; ++i)
        EXPECT_EQ(dac(i), (std::vector<uint8_t>{uint8_t(63 - i), i, 0})) << int(i);
    EXPECT_EQ(dac(16)[0], MARK);
    EXPECT_EQ(dac(255)[0], MARK);
    EXPECT_EQ(row(0, 0, 4), (std::vector<uint8_t>{0, 15, 15, 0}));
}

// Rows are read strip by strip; a row begun at the end of one strip is completed from the
// next and drawn then.
TEST_P(Display, RowsSplitAcrossStrips)
{
    std::vector<uint8_t> data(20);
    for (int i = 0; i < 20; ++i)
        data[size_t(i)] = uint8_t(i + 1);
    struct {
        const char* name;
        std::vector<uint32_t> counts;
        uint32_t rows_drawn;
    } cases[] = {
        {"10 then 10", {10, 10}, 5},
        {"a strip of 0 keeps the split", {10, 0, 10}, 5},
        {"last strip ends inside a row", {10, 9}, 4},
        {"strips shorter than the split", {3, 1, 1, 15}, 5},
    };
    for (const auto& c : cases) {
        SetUp();
        tiff_builder b;
        uint32_t at = b.blob(data);
        std::vector<uint32_t> offsets;
        uint32_t o = at;
        for (uint32_t n : c.counts) {
            offsets.push_back(o);
            o += n;
        }
        // One row a strip by the geometry, so every strip of the table is read.
        b.dir().add(256, SHORT, {4}).add(257, SHORT, {uint32_t(c.counts.size())});
        b.add(258, SHORT, {8}).add(262, SHORT, {3});
        b.add(273, LONG, offsets).add(278, SHORT, {1}).add(279, LONG, c.counts);
        show(b, 0, 0);
        for (uint32_t r = 0; r < 5; ++r) {
            std::vector<uint8_t> want = r < c.rows_drawn
                                            ? std::vector<uint8_t>{uint8_t(4 * r + 1), uint8_t(4 * r + 2),
                                                                   uint8_t(4 * r + 3), uint8_t(4 * r + 4)}
                                            : std::vector<uint8_t>(4, 0xEE);
            EXPECT_EQ(row(r, 0, 4), want) << c.name << ", row " << r;
        }
    }
}

// 8-bit rows are drawn from where they lie in the file buffer: pictures many buffers long,
// rows that run across the end of a fill, a last strip that claims more than the file has.
TEST_P(Display, EightBitPicturesLargerThanTheFileBufferKeepEveryRow)
{
    struct {
        const char* name;
        uint32_t width, length, rows_per_strip, overclaim;  // bytes the last strip claims past its rows
    } cases[] = {
        {"odd rows in one strip", 637, 480, 480, 0},
        {"strips of 7 rows", 601, 450, 7, 0},
        {"the last strip runs past the end of the file", 640, 400, 16, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<uint8_t> data(size_t(c.width) * c.length);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + i / c.width);
        tiff_builder b;
        const uint32_t at = b.blob(data), strip = c.width * c.rows_per_strip;
        std::vector<uint32_t> offsets, counts;
        for (uint32_t o = 0; o < data.size(); o += strip) {
            offsets.push_back(at + o);
            counts.push_back(std::min(strip, uint32_t(data.size()) - o));
        }
        counts.back() += c.overclaim;
        b.dir().add(256, LONG, {c.width}).add(257, LONG, {c.length}).add(258, SHORT, {8});
        b.add(262, SHORT, {3}).add(273, LONG, offsets).add(278, LONG, {c.rows_per_strip}).add(279, LONG, counts);
        show(b, 0, 64);  // below the lines a message takes on the screen
        for (uint32_t y = 0; y < c.length; ++y) {
            const auto from = data.begin() + long(y) * c.width;
            ASSERT_EQ(row(64 + y, 0, c.width), std::vector<uint8_t>(from, from + c.width)) << "row " << y;
        }
        // Where the last row's last pixel lies.
        EXPECT_EQ(window_bank(), ((64 + c.length - 1) * BytesPerScanLine + c.width - 1) / WinBytes);
    }
}

TEST_P(Display, DefaultRowsPerStripDrawsTheWholeImageFromStripZero)
{
    tiff_builder b;
    uint32_t at = b.blob({1, 2, 3, 4, 5, 6});
    b.dir().add(256, SHORT, {2}).add(258, SHORT, {8}).add(262, SHORT, {3}).add(273, LONG, {at}).add(279, LONG, {6});
    show(b);  // no ImageLength: RowsPerStrip stays 2^32 - 1; the bytes hold three rows
    EXPECT_EQ(row(0, 0, 2), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(row(2, 0, 2), (std::vector<uint8_t>{5, 6}));
}

// Pictures beyond the buffers are cut, never overrun, and never loop.
TEST_P(Display, WidePicturesAreCutAtTheBuffers)
{
    // Rows longer than the 640-byte scan line go on into the next lines, as pixels would,
    // so row 1 (drawn from line 1) covers row 0 from column 640 on.
    auto grey = [](uint32_t r, uint32_t p) { return uint8_t((p + 3 * r) % 7 * 37); };
    auto index = [](uint8_t v) { return uint8_t((v & 0xE0) | ((v >> 5) << 2) | (v >> 6)); };
    std::vector<uint8_t> rgb;
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t p = 0; p < 2000; ++p)
            rgb.insert(rgb.end(), 3, grey(r, p));
    show(image(2000, 2, 2, {8, 8, 8}, rgb), 0, 0);
    // 4096 bytes of a row: 1365 whole pixels; the rest of each row is skipped exactly.
    const uint8_t* v = bios_vram();
    for (uint32_t p = 0; p < 640; ++p)
        ASSERT_EQ(v[p], index(grey(0, p))) << p;
    for (uint32_t p = 0; p < 1365; ++p)
        ASSERT_EQ(v[640 + p], index(grey(1, p))) << p;
    EXPECT_EQ(v[640 + 1365], 0xEE);

    SetUp();
    std::vector<uint8_t> bits(2 * 250, 0xFF);  // 2000 one-bit pixels a row
    show(image(2000, 2, 1, {1}, bits), 0, 10);
    EXPECT_EQ(v[11 * 640 + 1279], 1);  // the last of row 1's 1280 pixels
    EXPECT_EQ(v[11 * 640 + 1280], 0xEE);

    SetUp();
    show(image(0, 3, 1, {8}, {1, 2, 3}));  // no bytes a row: nothing to draw
    EXPECT_EQ(px(0, 0), 0xEE);
}

// tf_sub_04 called directly with rows longer than the 4096-byte row buffer of the display:
// each converts in place within the caller's row, whatever its length up to 65535 bytes.
TEST_P(Display, LongRowsConvertInPlaceWithinTheCallersRow)
{
    struct {
        const char* name;
        uint16_t photometric, samples;
        uint32_t width, row_size;
    } cases[] = {
        {"6000-byte rgb row", 2, 3, 2000, 6000},
        {"65535-byte rgb row", 2, 3, 21845, 65535},
        {"rgb row longer than its width", 2, 3, 1000, 65535},
        {"6000-byte grey and alpha row", 1, 2, 3000, 6000},
    };
    uint32_t seed = 99;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TF_PhotometricInterpretation = c.photometric;
        TF_SamplesPerPixel = c.samples;
        TF_BitsPerSample[0] = TF_BitsPerSample[1] = TF_BitsPerSample[2] = 8;
        TF_ImageWidth = c.width;
        std::vector<uint8_t> row(c.row_size);  // exactly the row: a sanitizer sees any overrun
        for (auto& b : row)
            b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
        const std::vector<uint8_t> data = row;
        tf_sub_04(row.data(), uint16_t(c.row_size));
        for (uint32_t i = 0; i < c.width; ++i) {
            const uint8_t* p = &data[size_t(i) * c.samples];
            uint8_t want = c.samples == 3 ? uint8_t((p[0] & 0xE0) | ((p[1] >> 5) << 2) | (p[2] >> 6)) : p[0];
            ASSERT_EQ(row[i], want) << "pixel " << i;
        }
    }
}

TEST_P(Display, RgbWithFewerThanThreeSamplesStaysInsideTheRow)
{
    tiff_builder b;
    uint32_t at = b.blob({0xE0, 0x1C});
    b.dir().add(256, SHORT, {2}).add(257, SHORT, {1}).add(258, SHORT, {8}).add(262, SHORT, {2});
    b.add(273, LONG, {at}).add(279, LONG, {2});
    show(b);
    // Pixel 0 takes (0xE0, 0x1C, 0x00); pixel 1 (0x1C, past-the-row 0, 0).
    EXPECT_EQ(row(0, 0, 2), (std::vector<uint8_t>{0xE0, 0x00}));
}

TEST_P(Display, StripCountsNeverPassTheTables)
{
    tiff_builder b;
    uint32_t at = b.blob(std::vector<uint8_t>(64, 9));
    b.dir().add(256, SHORT, {1}).add(257, LONG, {5000}).add(258, SHORT, {8}).add(262, SHORT, {1});
    b.add(273, LONG, {at}).add(278, SHORT, {1}).add(279, SHORT, {2});
    show(b);  // 5000 strips by the geometry, 1024 by the tables
    EXPECT_EQ(px(0, 0), 9);

    SetUp();
    tiff_builder z;
    uint32_t at2 = z.blob({4, 5});
    z.dir().add(256, SHORT, {1}).add(257, SHORT, {2}).add(258, SHORT, {8}).add(262, SHORT, {3});
    z.add(273, LONG, {at2}).add(278, SHORT, {0}).add(279, LONG, {2});
    show(z);  // rows per strip 0: strip 0 alone
    EXPECT_EQ(px(0, 1), 5);
}

TEST_P(Display, StripPastTheEndIsReportedAndTheRestStillDrawn)
{
    TF_White = 15;
    tiff_builder b;
    uint32_t at = b.blob({1, 2});
    b.dir().add(256, SHORT, {2}).add(257, SHORT, {2}).add(258, SHORT, {8}).add(262, SHORT, {3});
    b.add(273, LONG, {100000, at}).add(278, SHORT, {1}).add(279, LONG, {2, 2});
    std::string messages = show(b);
    if (!fast()) {
        EXPECT_EQ(messages, "Error - File Shorter Than Expected\n\r");
    }
    EXPECT_EQ(TEXT_COLOR, 15);
    EXPECT_EQ(row(1, 0, 2), (std::vector<uint8_t>{1, 2}));
}

// A picture left of the screen shows the part of it that lies on the screen, cut at the
// left edge; nothing of it lands anywhere else in video memory.
TEST_P(Display, PictureLeftOfTheScreenIsCutAtTheLeftEdge)
{
    std::vector<uint8_t> data(20 * 2);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(100 + i);
    struct {
        int16_t x0;
        uint32_t first_column, first_pixel;  // where the picture's first shown pixel lands
    } cases[] = {{-10, 0, 10}, {-19, 0, 19}, {-20, 0, 20}, {-30000, 0, 20}, {0, 0, 0}, {7, 7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x0);
        std::memset(bios_vram(), 0xEE, bios_vram_size());
        show(image(20, 2, 1, {8}, data), c.x0, 3);
        uint32_t shown = 20 - c.first_pixel;
        for (uint32_t y = 0; y < 2; ++y) {
            std::vector<uint8_t> want(data.begin() + y * 20 + c.first_pixel, data.begin() + y * 20 + 20);
            EXPECT_EQ(row(3 + y, c.first_column, shown), want) << "row " << y;
        }
        size_t touched = 0;
        for (uint32_t i = 0; i < bios_vram_size(); ++i)
            touched += bios_vram()[i] != 0xEE;
        EXPECT_EQ(touched, 2 * shown);
    }
}

}  // namespace
