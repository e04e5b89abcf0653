// The BIOS font made at build time: the tables compiled in hold what FreeType rasterises of
// the fonts-pc files, the generator refuses a font it cannot make whole, and nothing at run
// time loads FreeType or opens a font.
#include "bios/font_raster.h"
#include "tests/png_read.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

const char* const pc_fonts[3] = {QEL_PC_FONT_8, QEL_PC_FONT_14, QEL_PC_FONT_16};

TEST(FontTables, HoldWhatFreeTypeRasterisesOfEachFont)
{
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(pc_fonts[i]);
        static font_face want;
        std::string error;
        ASSERT_TRUE(font_rasterise(pc_fonts[i], font_heights[i], want, error)) << error;
        const font_face& got = font_tables[i];
        EXPECT_EQ(int(got.height), int(font_heights[i]));
        int wrong = 0;
        for (int ch = 0; ch < 256; ++ch) {
            for (int row = 0; row < 16; ++row) {
                if (got.glyph[ch][row] == want.glyph[ch][row] || ++wrong > 5)
                    continue;
                ADD_FAILURE() << "byte " << ch << " row " << row << ": expected " << int(want.glyph[ch][row])
                              << ", got " << int(got.glyph[ch][row]);
            }
        }
        EXPECT_EQ(wrong, 0);
        int lit = 0;  // a blank font rasterised blank would pass the rows above
        for (int ch = 0; ch < 256; ++ch)
            for (int row = 0; row < 16; ++row)
                lit += got.glyph[ch][row] != 0;
        EXPECT_GT(lit, 1000);
    }
}

TEST(FontGen, RefusesAFontItCannotMakeWhole)
{
    temp_folder tmp;
    {
        std::ofstream(tmp / "notes.ttf") << "not a font\n";
    }
    struct row {
        const char* name;
        std::string font;  // in place of the 8 x 14 one
        std::string err;
    } rows[] = {
        {"missing file", tmp / "gone.ttf",
         "font_gen: cannot load the font " + tmp / "gone.ttf" + "; the BIOS font is made from fonts-pc\n"},
        {"not a font", tmp / "notes.ttf",
         "font_gen: cannot load the font " + tmp / "notes.ttf" + "; the BIOS font is made from fonts-pc\n"},
        // DejaVu Serif has no peseta sign.
        {"glyph missing", QEL_SERIF_FONT,
         std::string("font_gen: ") + QEL_SERIF_FONT +
             ": no glyph for byte 0x9E (U+20A7); the BIOS font is made from fonts-pc\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        const std::string out = tmp / "font_tables.cpp";
        run_result r = run_program(QEL_FONT_GEN, {.args = {out, pc_fonts[0], c.font, pc_fonts[2]}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    }
}

// The library, the programs and the display modules as the loader sees them.
TEST(FontRunTime, NothingLinksFreeType)
{
    for (const char* file : {QEL_BIN_DIR "/tiffshow", QEL_BIN_DIR "/tagdump", QEL_LIB_DIR "/libqel_all.so",
                             QEL_LIB_DIR "/qel_all/qel_terminal.so", QEL_LIB_DIR "/qel_all/qel_window.so"}) {
        SCOPED_TRACE(file);
        run_result r = run_program("/usr/bin/readelf", {.args = {"-d", "-W", file}});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_NE(r.out.find("(NEEDED)"), std::string::npos);
        EXPECT_EQ(r.out.find("freetype"), std::string::npos) << r.out;
    }
}

TEST(FontRunTime, TiffshowDrawingTextOpensNoFont)
{
    temp_folder tmp;
    std::filesystem::create_directory(tmp / "shots");
    // LeakSanitizer cannot trace a process strace already traces.
    run_result r = run_program("/usr/bin/strace",
                               {.dir = tmp.path,
                                .input = "101\n\033",
                                .args = {"-f", "-qq", "-e", "trace=open,openat", "-o", "trace.txt",
                                         QEL_BIN_DIR "/tiffshow"},
                                .env = {"QEL_DISPLAY=none", "QEL_SNAPSHOT_DIR=shots",
                                        "ASAN_OPTIONS=detect_leaks=0:exitcode=86"}});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(read_snapshots(tmp / "shots").size(), 1u);  // the mode's screen, its legend in the BIOS font
    std::ifstream in(tmp / "trace.txt");
    std::stringstream trace;
    trace << in.rdbuf();
    ASSERT_NE(trace.str().find("openat("), std::string::npos) << "no trace";
    for (const char* name : {"freetype", ".ttf", "/fonts/"})
        EXPECT_EQ(trace.str().find(name), std::string::npos) << name << " in\n" << trace.str();
}

}  // namespace
