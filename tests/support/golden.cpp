/*
 * Compares what a test saw with a stored picture or text and deals with a mismatch. A picture goes
 * through read_png and differences(), whose empty answer means a match and ends the matter.
 * Otherwise recording mode replaces the golden and lets the test pass, while a normal run writes
 * the actual output, and for pictures of equal size a diff, and reports a failure naming them.
 * Texts take the same path with a plain comparison and no diff.
 */
#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Exactly "1" turns recording on; unset, empty or any other value leaves it off.
bool recording()
{
    const char* v = std::getenv("QEL_RECORD");
    return v && std::strcmp(v, "1") == 0;
}

std::string golden_path(const std::string& dir, const std::string& file)
{
    // The golden folder is created only when recording, so a normal run leaves the source tree as
    // it is.
    if (recording())
        std::filesystem::create_directories(dir);
    return dir + "/" + file;
}

std::string output_path(const std::string& dir, const std::string& file)
{
    std::filesystem::create_directories(dir);
    return dir + "/" + file;
}

// An 8-bit PNG: indexed with its palette, or RGB when palette is null.
bool write_png(const std::string& path, unsigned width, unsigned height, const uint8_t* pixels,
               const png_color* palette, int palette_size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng reports a failure by jumping back here. The file and
    // both structures are set before this point and not reassigned after it, so they can be
    // released on that path.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette)
        png_set_PLTE(png, info, palette, palette_size);
    png_write_info(png, info);
    // Rows are packed without padding, one byte a pixel with a palette and three without: 640
    // pixels take 640 or 1920 bytes.
    const size_t row = size_t(width) * (palette ? 1 : 3);
    for (unsigned y = 0; y < height; ++y)
        png_write_row(png, pixels + y * row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what is still buffered, so a full disk may show up only here.
    return std::fclose(f) == 0;
}

bool write_indexed(const std::string& path, const png_picture& p)
{
    return write_png(path, p.width, p.height, p.pixels.data(), p.palette, p.palette_size);
}

// What differs, in words; empty when the pictures are the same.
std::string differences(const png_picture& want, const png_picture& got)
{
    std::ostringstream why;
    // Returns at once, because with another size the same index would mean another place, or lie
    // outside the smaller picture.
    if (want.width != got.width || want.height != got.height) {
        why << "size " << got.width << " x " << got.height << ", expected " << want.width << " x "
            << want.height << "\n";
        return why.str();
    }
    if (want.palette_size != got.palette_size)
        why << "palette of " << got.palette_size << " entries, expected " << want.palette_size << "\n";
    int entries = 0;
    for (int i = 0; i < want.palette_size && i < got.palette_size; ++i) {
        const png_color &a = want.palette[i], &b = got.palette[i];
        if (a.red != b.red || a.green != b.green || a.blue != b.blue) {
            // The first five entries are spelled out, but the counter goes on, so the total below
            // covers them all.
            if (entries++ < 5)
                why << "palette entry " << i << ": " << int(b.red) << "," << int(b.green) << "," << int(b.blue)
                    << ", expected " << int(a.red) << "," << int(a.green) << "," << int(a.blue) << "\n";
        }
    }
    if (entries)
        why << entries << " palette entries differ\n";
    size_t pixels = 0, first = 0;
    for (size_t i = 0; i < want.pixels.size(); ++i) {
        // The increment is reached only for a differing pixel, and first keeps the earliest. With
        // differences at 700 and 900 in a picture 640 wide, pixels is 2 and the place named is
        // (60, 1).
        if (want.pixels[i] != got.pixels[i] && pixels++ == 0)
            first = i;
    }
    if (pixels)
        why << pixels << " pixels differ, the first at (" << first % want.width << ", " << first / want.width
            << "): index " << int(got.pixels[first]) << ", expected " << int(want.pixels[first]) << "\n";
    return why.str();
}

// The expected picture dimmed to a quarter, with every pixel whose index differs in red.
std::vector<uint8_t> diff_image(const png_picture& want, const png_picture& got)
{
    // Both pictures must have the same size, which the caller checks. Indices are compared, not
    // colours, so a change in the palette alone gives a dimmed picture without red.
    std::vector<uint8_t> rgb(size_t(want.width) * want.height * 3);
    for (size_t i = 0; i < want.pixels.size(); ++i) {
        uint8_t* p = &rgb[3 * i];
        if (want.pixels[i] != got.pixels[i]) {
            p[0] = 255;
            p[1] = p[2] = 0;
        } else {
            const png_color& c = want.palette[want.pixels[i]];
            p[0] = uint8_t(c.red / 4);
            p[1] = uint8_t(c.green / 4);
            p[2] = uint8_t(c.blue / 4);
        }
    }
    return rgb;
}

std::string slurp(const std::string& path, bool& found)
{
    std::ifstream f(path, std::ios::binary);
    // Tells a missing file from an empty one, since both return an empty string.
    found = bool(f);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

void expect_golden(const std::string& name, const png_picture& shot)
{
    expect_golden_in(QEL_GOLDEN_DIR, QEL_GOLDEN_OUT, name, shot);
}

void expect_golden_in(const std::string& golden_dir, const std::string& out_dir, const std::string& name,
                      const png_picture& shot)
{
    const std::string golden = golden_path(golden_dir, name + ".png");
    png_picture want;
    const bool have = read_png(golden, want);
    // A missing golden gives a text that is not empty, so it counts as a mismatch: a failure
    // normally, a new file when recording.
    const std::string why = have ? differences(want, shot) : "no golden " + golden + "\n";
    if (why.empty())
        return;
    if (recording()) {
        // A fatal assertion returns from this function, so the message that the golden was
        // rewritten is not printed after a failed write.
        ASSERT_TRUE(write_indexed(golden, shot)) << "cannot write " << golden;
        std::printf("golden %s rewritten: %s", name.c_str(), why.c_str());
        return;
    }
    const std::string actual = output_path(out_dir, name + ".actual.png");
    // Files are listed in the failure only if they were really written.
    std::string written = write_indexed(actual, shot) ? "  " + actual + "\n" : "";
    if (have && want.width == shot.width && want.height == shot.height) {
        const std::string diff = output_path(out_dir, name + ".diff.png");
        std::vector<uint8_t> rgb = diff_image(want, shot);
        if (write_png(diff, want.width, want.height, rgb.data(), nullptr, 0))
            written += "  " + diff + "\n";
    }
    // Not fatal here, so the test goes on and can report further screens in the same run.
    ADD_FAILURE() << "screen " << name << " differs from " << golden << ":\n"
                  << why << "written:\n"
                  << written << "(QEL_RECORD=1 makes what was seen the golden)";
}

void expect_golden_text(const std::string& name, const std::string& text)
{
    const std::string golden = golden_path(QEL_GOLDEN_DIR, name + ".txt");
    bool have = false;
    const std::string want = slurp(golden, have);
    // An empty text does not match a golden that is missing; the file has to exist.
    if (have && want == text)
        return;
    if (recording()) {
        std::ofstream f(golden, std::ios::binary);
        ASSERT_TRUE(f << text) << "cannot write " << golden;
        std::printf("golden %s rewritten\n", name.c_str());
        return;
    }
    const std::string actual = output_path(QEL_GOLDEN_OUT, name + ".actual.txt");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // failure names it.
    std::ofstream(actual, std::ios::binary) << text;
    ADD_FAILURE() << "text " << name << " differs from " << (have ? golden : "(no golden) " + golden)
                  << "; written:\n  " << actual << "\n(QEL_RECORD=1 makes what was seen the golden)";
}
