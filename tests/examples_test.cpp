// The examples as a newcomer meets them: built in this tree against the shared libraries,
// and built again against an installed copy, with pkg-config (shared and static) and with
// the CMake package. show_picture is judged by the screen it leaves at exit, list_fields by
// its listing.
#include "kit/pictures.h"
#include "qel_all/qel_all.h"
#include "tests/png_read.h"
#include "tests/support.h"
#include "tests/support/golden.h"
#include "tifflb/tifflb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

const std::string samples = QEL_SAMPLES_DIR;
const std::string examples = QEL_EXAMPLES_DIR;

struct picture_run {
    run_result run;
    std::vector<png_picture> shots;
};

// show_picture headless, its screen kept in a fresh folder.
picture_run show_picture(const std::string& program, const temp_folder& tmp,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {})
{
    const std::string shots = tmp / "shots";
    fs::remove_all(shots);
    fs::create_directory(shots);
    std::vector<std::string> vars{"QEL_DISPLAY=none", "QEL_SNAPSHOT_DIR=" + shots};
    vars.insert(vars.end(), env.begin(), env.end());
    run_result run = run_program(program, {.dir = tmp.path, .args = args, .env = vars});
    return {run, read_snapshots(shots)};
}

// The screen as the library itself draws the picture at (x0, y0) in mode 101h, and the
// prime colours it then picks.
struct reference {
    std::vector<uint8_t> vram;
    uint8_t dac[256][3];
    uint16_t primes[9];
    uint32_t width, length;
};

reference library_screen(const std::string& file, int16_t x0, int16_t y0)
{
    reset_machine();
    screen_capture quiet;
    reference ref{};
    EXPECT_EQ(qel_init(0x101), 0);
    EXPECT_EQ(tf_open_file(file.c_str()), 0);
    EXPECT_EQ(tf_get_file_info(), 0);
    tf_set_defaults();
    EXPECT_EQ(tf_read_ifd(), 0);
    tf_display_image(x0, y0);
    tf_close_file();
    tf_set_prime_colors();
    ref.vram.assign(bios_vram(), bios_vram() + 640 * 480);
    std::memcpy(ref.dac, bios_dac(), sizeof ref.dac);
    const uint16_t primes[9] = {TF_Black, TF_Red,  TF_Orange, TF_Yellow, TF_Green,
                                TF_Aqua,  TF_Blue, TF_Violet, TF_White};
    std::memcpy(ref.primes, primes, sizeof primes);
    ref.width = TF_ImageWidth;
    ref.length = TF_ImageLength;
    return ref;
}

enum { BLACK, RED, ORANGE, YELLOW, GREEN, AQUA, BLUE, VIOLET, WHITE };

// The picture at its origin, its red frame, the blue border, the legend of filled squares
// and the caption, against what the library draws in-process.
void expect_shown(const png_picture& shot, const std::string& file, unsigned x0, unsigned y0)
{
    const reference ref = library_screen(file, int16_t(x0), int16_t(y0));
    ASSERT_EQ(shot.width, 640u);
    ASSERT_EQ(shot.height, 480u);
    for (int i = 0; i < 256; ++i) {
        const png_color& c = shot.palette[i];
        const uint8_t* d = ref.dac[i];
        ASSERT_EQ(c.red, d[0] << 2 | d[0] >> 4) << "palette entry " << i;
        ASSERT_EQ(c.green, d[1] << 2 | d[1] >> 4) << "palette entry " << i;
        ASSERT_EQ(c.blue, d[2] << 2 | d[2] >> 4) << "palette entry " << i;
    }
    const unsigned right = x0 + ref.width, bottom = y0 + ref.length;
    for (unsigned y = y0; y < bottom; ++y)
        for (unsigned x = x0; x < right; ++x)
            ASSERT_EQ(shot.at(x, y), ref.vram[y * 640 + x]) << "picture pixel " << x << "," << y;
    for (unsigned x = x0 - 1; x <= right; ++x) {
        EXPECT_EQ(shot.at(x, y0 - 1), ref.primes[RED]) << "frame at " << x << "," << y0 - 1;
        EXPECT_EQ(shot.at(x, bottom), ref.primes[RED]) << "frame at " << x << "," << bottom;
    }
    for (unsigned y = y0 - 1; y <= bottom; ++y) {
        EXPECT_EQ(shot.at(x0 - 1, y), ref.primes[RED]) << "frame at " << x0 - 1 << "," << y;
        EXPECT_EQ(shot.at(right, y), ref.primes[RED]) << "frame at " << right << "," << y;
    }
    for (unsigned y = 0; y < 480; ++y) {
        EXPECT_EQ(shot.at(0, y), ref.primes[BLUE]) << "border at 0," << y;
        EXPECT_EQ(shot.at(639, y), ref.primes[BLUE]) << "border at 639," << y;
    }
    for (unsigned i = 0; i < 9; ++i)
        EXPECT_EQ(shot.at(619 - 24 * (8 - i) + 8, 8), ref.primes[i]) << "legend square " << i;
    // The caption "W x L" in the text row above the bottom border.
    unsigned ink = 0;
    for (unsigned y = 448; y < 464; ++y)
        for (unsigned x = 16; x < 16 + 9 * 8; ++x)
            ink += shot.at(x, y) == ref.primes[WHITE];
    EXPECT_GT(ink, 40u) << "no caption";
}

TEST(ShowPicture, LeavesThePictureFramedOnTheScreenAtExit)
{
    temp_folder tmp;
    picture_run r = show_picture(examples + "/show_picture", tmp,
                                 {samples + "/testcard.tif", "30", "50"});
    EXPECT_EQ(r.run.status, 0);
    EXPECT_EQ(r.run.err, "");
    ASSERT_EQ(r.shots.size(), 1u);
    expect_shown(r.shots[0], samples + "/testcard.tif", 30, 50);
    expect_golden("show_picture", r.shots[0]);
}

TEST(ShowPicture, PalettePictureAtTheDefaultOrigin)
{
    temp_folder tmp;
    picture_run r = show_picture(examples + "/show_picture", tmp, {samples + "/palette.tif"});
    EXPECT_EQ(r.run.status, 0);
    ASSERT_EQ(r.shots.size(), 1u);
    expect_shown(r.shots[0], samples + "/palette.tif", 24, 40);
}

TEST(ShowPicture, Failures)
{
    temp_folder tmp;
    std::ofstream(tmp / "text.tif") << "not a TIFF file\n";
    struct row {
        const char* name;
        std::vector<std::string> args, env;
        int status;
        const char* err;  // a part of standard error
        size_t shots;
    } rows[] = {
        {"not TIFF", {"text.tif"}, {}, 1, "", 1},
        {"missing", {"missing.tif"}, {}, 1, "", 1},
        {"origin outside", {"text.tif", "0", "5"}, {}, 2, "origin", 0},
        {"no file", {}, {}, 2, "usage: show_picture FILE [X0 Y0]", 0},
        {"no VESA BIOS", {"text.tif"}, {"QEL_ADAPTER=novbe"}, 2, "mode 101h cannot be set", 0},
    };
    for (const row& c : rows) {
        picture_run r = show_picture(examples + "/show_picture", tmp, c.args, c.env);
        EXPECT_EQ(r.run.status, c.status) << c.name;
        EXPECT_NE(r.run.err.find(c.err), std::string::npos) << c.name << ": " << r.run.err;
        EXPECT_EQ(r.shots.size(), c.shots) << c.name;
    }
}

// A picture cut short inside its pixel data, of each colour model, and one without strips:
// the screen as the library draws it from what is there, framed as one shown, and status 3
// with a line, as the library tells the program that the picture is not whole.
TEST(ShowPicture, PictureNotWholeEndsWithStatus3)
{
    temp_folder tmp;
    std::vector<std::string> names;
    for (const cut_picture& c : write_cut_pictures(tmp.path))
        names.push_back(c.name);
    tiff_builder none;
    none.dir().add(256, SHORT, {4}).add(257, SHORT, {2}).add(258, SHORT, {8}).add(262, SHORT, {1});
    names.push_back(none.write(tmp.path, "no_strips.tif").substr(tmp.path.size() + 1));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        picture_run r = show_picture(examples + "/show_picture", tmp, {name});
        EXPECT_EQ(r.run.status, 3);
        EXPECT_EQ(r.run.err, "show_picture: " + name + ": not shown whole: its pixel data could not all be read\n");
        ASSERT_EQ(r.shots.size(), 1u);
        expect_shown(r.shots[0], tmp / name, 24, 40);
    }
}

// The library names a snapshot that could not be written and leaves the status to the
// program: show_picture asks, and ends with 3, as tiffshow does. A file size limit stands in
// for a full disk.
TEST(ShowPicture, SnapshotThatCannotBeWrittenEndsWithStatus3)
{
    temp_folder tmp;
    fs::create_directory(tmp / "shots");
    run_result r = run_shell("ulimit -f 1; trap '' XFSZ; exec \"$P\" \"$F\"",
                             {.dir = tmp.path, .env = {"P=" + examples + "/show_picture", "F=" + samples + "/testcard.tif",
                                                       "QEL_DISPLAY=none", "QEL_SNAPSHOT_DIR=shots"}});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "show_picture: cannot write the snapshot shots/0001.png: File too large\n");
    EXPECT_TRUE(fs::is_empty(tmp / "shots"));
}

const char* const pattern_and_testcard =
    "pattern.tif: 1 directory, II\n"
    "  NewSubfileType             0\n"
    "  ImageWidth                 200\n"
    "  ImageLength                200\n"
    "  BitsPerSample              1\n"
    "  Compression                1\n"
    "  PhotometricInterpretation  0\n"
    "  SamplesPerPixel            1\n"
    "  RowsPerStrip               16\n"
    "  StripOffsets[0]            8\n"
    "  StripByteCounts[0]         400\n"
    "  XResolution                72/1\n"
    "  YResolution                72/1\n"
    "  PlanarConfiguration        1\n"
    "  ResolutionUnit             2\n"
    "  Predictor                  1\n"
    "Error opening file missing.tif\n"
    "testcard.tif: 1 directory, II\n"
    "  NewSubfileType             0\n"
    "  ImageWidth                 320\n"
    "  ImageLength                240\n"
    "  BitsPerSample              8 8 8\n"
    "  Compression                1\n"
    "  PhotometricInterpretation  2\n"
    "  SamplesPerPixel            3\n"
    "  RowsPerStrip               16\n"
    "  StripOffsets[0]            8\n"
    "  StripByteCounts[0]         15360\n"
    "  XResolution                72/1\n"
    "  YResolution                72/1\n"
    "  PlanarConfiguration        1\n"
    "  ResolutionUnit             2\n"
    "  Predictor                  1\n";

run_result list_fields(const std::string& program, const std::vector<std::string>& args)
{
    return run_program(program, {.dir = samples, .args = args});
}

TEST(ListFields, ListsEachFileAndGoesOnPastOneThatCannotBeOpened)
{
    run_result r = list_fields(examples + "/list_fields", {"pattern.tif", "missing.tif", "testcard.tif"});
    EXPECT_EQ(r.out, pattern_and_testcard);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
}

TEST(ListFields, ColourMapOfAPalettePictureAndUsage)
{
    run_result r = list_fields(examples + "/list_fields", {"palette.tif"});
    EXPECT_NE(r.out.find("  BitsPerSample              4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  ColorMap                   48 values\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
    r = list_fields(examples + "/list_fields", {});
    EXPECT_EQ(r.err, "usage: list_fields FILE...\n");
    EXPECT_EQ(r.status, 2);
}

}  // namespace

// An installed copy in a fresh prefix, and the examples built against it.
struct Installed : ::testing::Test {
    temp_folder tmp;
    const std::string prefix = tmp / "prefix";
    const std::string libdir = prefix + "/" QEL_INSTALL_LIBDIR;

    void SetUp() override
    {
        run_result r = run_program(QEL_CMAKE, {.args = {"--install", QEL_BUILD_DIR, "--prefix", prefix},
                                               .timeout_seconds = 300});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }

    // A shell command in the test's folder, with the installed .pc files found; status 0.
    void build(const std::string& command)
    {
        run_result r = run_shell(command, {.dir = tmp.path,
                                           .env = {"PKG_CONFIG_PATH=" + libdir + "/pkgconfig"},
                                           .timeout_seconds = 300});
        ASSERT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
    }

    // The built examples behave as the ones of the build tree: the same screen to the pixel,
    // the same listing. env is what they need to find the installed libraries.
    void expect_as_built_here(const std::string& dir, const std::vector<std::string>& env = {})
    {
        picture_run mine = show_picture(dir + "/show_picture", tmp, {samples + "/testcard.tif", "30", "50"}, env);
        EXPECT_EQ(mine.run.status, 0) << mine.run.err;
        ASSERT_EQ(mine.shots.size(), 1u);
        expect_golden("show_picture", mine.shots[0]);
        run_result r = run_program(dir + "/list_fields", {.dir = samples,
                                                          .args = {"pattern.tif", "missing.tif", "testcard.tif"},
                                                          .env = env});
        EXPECT_EQ(r.out, pattern_and_testcard) << r.err;
        EXPECT_EQ(r.status, 1);
    }

    // The shared libraries a program loads, as ldd names them.
    std::string loaded(const std::string& program, const std::vector<std::string>& env = {})
    {
        run_result r = run_program("/usr/bin/ldd", {.args = {program}, .env = env});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
};

const std::string c_compile = std::string(QEL_CC) + " -std=c99 " QEL_SANITIZE_FLAGS;
const std::string cxx_compile = std::string(QEL_CXX) + " -std=c++20 " QEL_SANITIZE_FLAGS;
const std::string source = QEL_SOURCE_DIR "/examples";

TEST_F(Installed, HoldsHeadersLibrariesPackageAndManualPages)
{
    for (const std::string f : {"include/tifflb/tifflb.h", "include/qel_all/qel_all.h",
                                "share/man/man3/tifflb.3", "share/man/man3/qel_all.3"})
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + f)) << f;
    for (const std::string lib : {"tifflb", "qel_all"}) {
        for (const std::string f : {".a", ".so", ".so.1", ".so.1.0"})
            EXPECT_TRUE(fs::exists(libdir + "/lib" + lib + f)) << lib << f;
        for (const std::string f : {"Config.cmake", "ConfigVersion.cmake", "Targets.cmake"})
            EXPECT_TRUE(fs::is_regular_file(libdir + "/cmake/" + lib + "/" + lib + f)) << lib << f;
        EXPECT_TRUE(fs::is_regular_file(libdir + "/pkgconfig/" + lib + ".pc")) << lib;
        run_result r = run_program("/usr/bin/readelf", {.args = {"-d", libdir + "/lib" + lib + ".so.1"}});
        EXPECT_NE(r.out.find("Library soname: [lib" + lib + ".so.1]"), std::string::npos) << r.out;
    }
}

TEST_F(Installed, ExamplesBuildWithPkgConfigSharedAndRun)
{
    build(c_compile + " -o show_picture " + source + "/show_picture.c $(pkg-config --cflags --libs tifflb qel_all)");
    build(cxx_compile + " -o list_fields " + source + "/list_fields.cpp $(pkg-config --cflags --libs tifflb)");
    const std::vector<std::string> env{"LD_LIBRARY_PATH=" + libdir};
    EXPECT_NE(loaded(tmp / "show_picture", env).find(libdir + "/libtifflb.so.1"), std::string::npos);
    expect_as_built_here(tmp.path, env);
}

TEST_F(Installed, ExamplesBuildWithPkgConfigStaticAndRun)
{
    // Only the archives: the static link must find everything from the .pc files' lists.
    for (const std::string lib : {"tifflb", "qel_all"})
        for (const std::string f : {".so", ".so.1", ".so.1.0"})
            fs::remove(libdir + "/lib" + lib + f);
    build(c_compile + " -o show_picture " + source + "/show_picture.c $(pkg-config --static --cflags --libs tifflb qel_all)");
    build(cxx_compile + " -o list_fields " + source + "/list_fields.cpp $(pkg-config --static --cflags --libs tifflb)");
    for (const char* program : {"show_picture", "list_fields"}) {
        std::string libs = loaded(tmp / program);
        EXPECT_EQ(libs.find("libtifflb"), std::string::npos) << libs;
        EXPECT_EQ(libs.find("libqel_all"), std::string::npos) << libs;
    }
    expect_as_built_here(tmp.path);
}

TEST_F(Installed, ExamplesBuildWithTheCMakePackageAndRun)
{
    const std::string flags = "'-DCMAKE_C_FLAGS=" QEL_SANITIZE_FLAGS "' '-DCMAKE_CXX_FLAGS=" QEL_SANITIZE_FLAGS
                              "' -DCMAKE_C_COMPILER=" QEL_CC " -DCMAKE_CXX_COMPILER=" QEL_CXX;
    for (const std::string kind : {"shared", "static"}) {
        const std::string dir = tmp / kind;
        build(std::string(QEL_CMAKE) + " -S " + source + " -B " + dir + " -DCMAKE_PREFIX_PATH=" + prefix +
              " -DEXAMPLES_STATIC=" + (kind == "static" ? "ON " : "OFF ") + flags);
        build(std::string(QEL_CMAKE) + " --build " + dir);
        std::string libs = loaded(dir + "/show_picture");
        if (kind == "shared")
            EXPECT_NE(libs.find(libdir + "/libtifflb.so.1"), std::string::npos) << libs;
        else
            EXPECT_EQ(libs.find("libtifflb"), std::string::npos) << libs;
        expect_as_built_here(dir);
    }
}

// qel_all on its own, as its manual page's example uses it: a white frame in mode 101h.
const char* const box_c = "#include <qel_all/qel_all.h>\n"
                          "int main(void)\n"
                          "{\n"
                          "    if (qel_init(0x101) != 0)\n"
                          "        return 2;\n"
                          "    qel_set_color(15);\n"
                          "    qel_move_to(10, 10);\n"
                          "    qel_rect(629, 469);\n"
                          "    return 0;\n"
                          "}\n";

void expect_box(const std::string& program)
{
    temp_folder tmp;
    picture_run box = show_picture(program, tmp, {});
    EXPECT_EQ(box.run.status, 0) << box.run.err;
    ASSERT_EQ(box.shots.size(), 1u);
    EXPECT_EQ(box.shots[0].at(10, 10), 15);
    EXPECT_EQ(box.shots[0].at(629, 240), 15);
    EXPECT_EQ(box.shots[0].at(320, 240), 0);
}

// The package's version rule, and qel_all alone.
TEST_F(Installed, QelAllAloneWithItsVersionChecked)
{
    std::ofstream(tmp / "box.c") << box_c;
    std::ofstream(tmp / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.20)\n"
                                             "project(box C)\n"
                                             "find_package(qel_all ${WANT} CONFIG REQUIRED)\n"
                                             "add_executable(box box.c)\n"
                                             "target_link_libraries(box PRIVATE qel_all::qel_all)\n";
    const std::string configure = std::string(QEL_CMAKE) + " -S . -B box -DCMAKE_PREFIX_PATH=" + prefix +
                                  " -DCMAKE_C_COMPILER=" QEL_CC " '-DCMAKE_C_FLAGS=" QEL_SANITIZE_FLAGS "'";
    run_result r = run_shell(configure + " -DWANT=2.0", {.dir = tmp.path, .timeout_seconds = 300});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("1.0"), std::string::npos) << r.err;
    build(configure + " -DWANT=1.0");
    build(std::string(QEL_CMAKE) + " --build box");
    expect_box(tmp / "box/box");
}

// A program of the library's users finds in main what it was started with (default
// handlers, standard input on descriptor 0), keeps its own SIGINT handler past the first mode
// set, and runs on past a bad setting, which the library reports once; shared and static.
TEST_F(Installed, LibraryIsAGoodGuestInItsProgram)
{
    const std::string guest = QEL_SOURCE_DIR "/tests/guest.c";
    build(c_compile + " -o shared_guest " + guest + " $(pkg-config --cflags --libs qel_all)");
    for (const std::string lib : {"tifflb", "qel_all"})
        for (const std::string f : {".so", ".so.1", ".so.1.0"})
            fs::rename(libdir + "/lib" + lib + f, tmp / ("lib" + lib + f));
    build(c_compile + " -o static_guest " + guest + " $(pkg-config --static --cflags --libs qel_all)");
    for (const std::string lib : {"tifflb", "qel_all"})
        for (const std::string f : {".so", ".so.1", ".so.1.0"})
            fs::rename(tmp / ("lib" + lib + f), libdir + "/lib" + lib + f);
    const struct {
        const char* display;
        std::string err;
    } cases[] = {
        {"QEL_DISPLAY=none", ""},
        {"QEL_DISPLAY=bogus", "QEL_DISPLAY=bogus: unknown display; use window, terminal, none or auto\n"},
    };
    for (const std::string program : {"shared_guest", "static_guest"})
        for (const auto& c : cases) {
            run_result r = run_program(tmp / program, {.env = {"LD_LIBRARY_PATH=" + libdir, c.display}});
            EXPECT_EQ(r.status, 0) << program << ", " << c.display << "\n" << r.out << r.err;
            EXPECT_EQ(r.out, "a good guest\n") << program << ", " << c.display;
            EXPECT_EQ(r.err, c.err) << program << ", " << c.display;
        }
}

// A project in C alone links the static targets as it links the shared ones: the C++ run
// time under the archives comes with them.
TEST_F(Installed, CProjectLinksTheStaticTargets)
{
    std::ofstream(tmp / "box.c") << box_c;
    std::ofstream(tmp / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.20)\n"
                                             "project(c_only C)\n"
                                             "find_package(tifflb CONFIG REQUIRED)\n"
                                             "add_executable(show_picture " + source + "/show_picture.c)\n"
                                             "target_link_libraries(show_picture PRIVATE tifflb::tifflb_static)\n"
                                             "add_executable(box box.c)\n"
                                             "target_link_libraries(box PRIVATE qel_all::qel_all_static)\n";
    build(std::string(QEL_CMAKE) + " -S . -B c_only -DCMAKE_PREFIX_PATH=" + prefix +
          " -DCMAKE_C_COMPILER=" QEL_CC " '-DCMAKE_C_FLAGS=" QEL_SANITIZE_FLAGS "'");
    build(std::string(QEL_CMAKE) + " --build c_only");
    for (const std::string program : {"show_picture", "box"}) {
        std::string libs = loaded(tmp / ("c_only/" + program));
        EXPECT_EQ(libs.find("libtifflb"), std::string::npos) << program << libs;
        EXPECT_EQ(libs.find("libqel_all"), std::string::npos) << program << libs;
    }
    picture_run mine = show_picture(tmp / "c_only/show_picture", tmp, {samples + "/testcard.tif", "30", "50"});
    EXPECT_EQ(mine.run.status, 0) << mine.run.err;
    ASSERT_EQ(mine.shots.size(), 1u);
    expect_golden("show_picture", mine.shots[0]);
    expect_box(tmp / "c_only/box");
}

// A program started by its bare name in a folder that holds qel_all/NAME.so never runs that
// module, whatever it is linked with: it takes the display module installed or built for it.
TEST_F(Installed, ModulePlantedInTheWorkingFolderNeverRuns)
{
    const std::string here = tmp / "here";
    const std::string planted[] = {put_module(here, "qel_window"), put_module(here, "qel_terminal")};
    fs::create_directory(tmp / "shared");
    build(c_compile + " -o shared/show_picture " + source + "/show_picture.c $(pkg-config --cflags --libs tifflb qel_all)");
    const std::string picture = samples + "/testcard.tif";
    // Our program ends on a display it cannot open; another goes on headless, having said so.
    const struct {
        const char* name;
        std::string bin, command;
        int unopened;
    } programs[] = {
        {"the installed tiffshow (the archives)", prefix + "/bin", "tiffshow --mode=101", 2},
        {"a program on the installed shared libraries", tmp / "shared",
         "LD_LIBRARY_PATH=" + libdir + " show_picture " + picture, 0},
        {"the example of the build tree", examples, "show_picture " + picture, 0},
    };
    // A window on a display server that does not answer: only the real module says so.
    const struct {
        const char* name;
        std::string env;
        bool terminal;
    } displays[] = {
        {"window", "QEL_DISPLAY=window DISPLAY=:1999 WAYLAND_DISPLAY= ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0", false},
        {"terminal", "QEL_DISPLAY=terminal", true},
    };
    for (const auto& p : programs)
        for (const auto& d : displays) {
            const std::string what = std::string(p.name) + ", " + d.name;
            for (const std::string& m : planted)
                fs::remove(m + ".ran");
            run_result r = run_shell(d.env + " " + p.command + " </dev/null",
                                     {.dir = here, .env = {"PATH=" + p.bin + ":/usr/bin:/bin"}, .terminal = d.terminal});
            for (const std::string& m : planted)
                EXPECT_FALSE(module_ran(m)) << what << ": " << m << " ran";
            if (d.terminal) {
                EXPECT_EQ(r.status, 0) << what;
                EXPECT_EQ(r.err, "") << what;
            } else {
                EXPECT_EQ(r.status, p.unopened) << what;
                EXPECT_EQ(r.err.rfind("QEL_DISPLAY=window: cannot reach the display server (DISPLAY=:1999)", 0), 0u)
                    << what << ": " << r.err;
            }
        }
}

// The installed module is found by its absolute path, however the program was started:
// beside the program's own folder, and beside the shared library even when that was found
// through a relative library path. One that others may write is refused, and never runs.
TEST_F(Installed, ModuleFoundWhereInstalledAndRefusedWhenOthersMayWriteIt)
{
    const std::string module = put_module(libdir, "qel_window");  // in place of the real one
    const std::string path = fs::canonical(module);
    const std::string here = tmp / "here";
    fs::create_directories(here);
    fs::create_directory(tmp / "shared");
    build(c_compile + " -o shared/show_picture " + source + "/show_picture.c $(pkg-config --cflags --libs tifflb qel_all)");
    const std::string tiffshow = "tiffshow --mode=101";
    const struct {
        const char* name;
        std::string bin, command;
        unsigned mode;
        std::string err;
        int status;  // our program ends; another goes on headless
    } rows[] = {
        {"the installed tiffshow by its bare name", prefix + "/bin", tiffshow, 0755,
         "QEL_DISPLAY=window: " + path + " has no qel_display_backend\n", 2},
        {"beside a shared library found through a relative path", tmp / "shared",
         "LD_LIBRARY_PATH=../prefix/" QEL_INSTALL_LIBDIR " show_picture " + samples + "/testcard.tif", 0755,
         "QEL_DISPLAY=window: " + path + " has no qel_display_backend\n", 0},
        {"writable by group", prefix + "/bin", tiffshow, 0775,
         "QEL_DISPLAY=window: refusing " + path + ": writable by group or others\n", 2},
    };
    for (const auto& c : rows) {
        fs::remove(module + ".ran");
        fs::permissions(module, fs::perms(c.mode));
        run_result r = run_shell("QEL_DISPLAY=window DISPLAY=:1999 WAYLAND_DISPLAY= " + c.command + " </dev/null",
                                 {.dir = here, .env = {"PATH=" + c.bin + ":/usr/bin:/bin"}});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(module_ran(module), (c.mode & 022) == 0) << c.name;
    }
}
