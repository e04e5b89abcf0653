// The facsimile codecs against libtiff: pages written by libtiff's tools, ImageMagick and
// Pillow at awkward widths, in both fill orders and both photometric senses, decode to
// libtiff's bytes strip by strip; damaged strips give a reason, rows past it white, and
// libtiff's bytes wherever libtiff itself decodes them.
#include "kit/pictures.h"
#include "tests/support/libtiff_oracle.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Replaces each {name} of a command.
std::string fill_in(std::string text, const std::vector<std::pair<std::string, std::string>>& values)
{
    for (const auto& [name, value] : values)
        for (size_t at; (at = text.find("{" + name + "}")) != std::string::npos;)
            text.replace(at, name.size() + 2, value);
    return text;
}

void run(const std::string& command)
{
    run_result r = run_shell(command);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
}

// Every piece of the file decodes to libtiff's bytes, and without a fault unless libtiff
// itself meets bad codes in it.
void expect_as_libtiff(const std::string& path, uint16_t compression, bool may_fault)
{
    oracle_file f = oracle_read(path);
    ASSERT_TRUE(f.why.empty()) << f.why;
    ASSERT_FALSE(f.pieces.empty());
    for (const oracle_piece& p : f.pieces) {
        ASSERT_EQ(p.compression, compression) << "the writer wrote another compression";
        ASSERT_TRUE(p.libtiff_ok) << "piece " << p.index;
        std::vector<uint8_t> ours;
        const char* why = oracle_decode_ours(p, ours);
        if (!may_fault) {
            ASSERT_EQ(why, nullptr) << "piece " << p.index << ": " << why;
        } else if (why) {
            EXPECT_NE(std::string(why).find("bad fax code at row "), std::string::npos) << why;
        }
        ASSERT_EQ(ours.size(), p.decoded.size());
        size_t first = std::mismatch(ours.begin(), ours.end(), p.decoded.begin()).first - ours.begin();
        ASSERT_EQ(first, ours.size()) << "piece " << p.index << " differs from byte " << first
                                      << " (row " << first / tf_piece_row_bytes(p.piece, 1) << ")";
    }
}

struct writer_case {
    const char* name;
    uint16_t compression;   // what the file must hold
    uint16_t photometric;   // of the page given to the writer
    const char* raw;        // tiffcp's -c for a single-strip file whose strip is {raw}, or none
    const char* command;    // {in}: the page uncompressed, {out}: the file to write, {w}: width
    // libtiff puts rows on 16-bit words by the bits it has fetched, not by where they are,
    // so that it misreads rows its own coder wrote: bad codes, whose rows it draws white.
    bool misread = false;
};

#define PILLOW(c) "/usr/bin/python3 -c \"from PIL import Image; Image.open('{in}').save('{out}', compression='" c "')\""

const writer_case writers[] = {
    {"tiffcp g3", 3, 0, nullptr, "tiffcp -c g3 -r 16 {in} {out}"},
    {"tiffcp g3 fill bits, lsb2msb", 3, 0, nullptr, "tiffcp -c g3:fill -f lsb2msb {in} {out}"},
    {"tiffcp g3 2d", 3, 0, nullptr, "tiffcp -c g3:2d -r 7 {in} {out}"},
    {"tiffcp g3 2d fill bits, lsb2msb", 3, 1, nullptr, "tiffcp -c g3:2d:fill -f lsb2msb {in} {out}"},
    {"tiffcp g4", 4, 0, nullptr, "tiffcp -c g4 {in} {out}"},
    {"tiffcp g4 lsb2msb, one strip", 4, 1, nullptr, "tiffcp -c g4 -f lsb2msb -r 100000 {in} {out}"},
    {"magick group4", 4, 0, nullptr, "convert {in} -compress Group4 {out}"},
    {"magick group4 lsb", 4, 0, nullptr, "convert {in} -compress Group4 -define tiff:fill-order=lsb {out}"},
    {"magick fax", 3, 0, nullptr, "convert {in} -compress Fax {out}"},
    {"magick fax lsb", 3, 1, nullptr, "convert {in} -compress Fax -define tiff:fill-order=lsb {out}"},
    {"pillow group4", 4, 0, nullptr, PILLOW("group4")},
    {"pillow group3", 3, 0, nullptr, PILLOW("group3")},
    {"pillow rle", 2, 0, nullptr, PILLOW("tiff_ccitt")},
    {"pillow rle words", 32771, 1, nullptr, PILLOW("tiff_raw_16"), true},
    {"fax2tiff g3 2d aligned, lsb2msb", 3, 0, "g3", "fax2tiff -M -X {w} -o {out} {raw}"},
    {"fax2tiff g4, black is zero", 4, 0, "g4", "fax2tiff -4 -M -X {w} -8 -B -m -o {out} {raw}"},
    {"fax2tiff g3 1d not aligned", 3, 0, "g3:2d", "fax2tiff -2 -M -X {w} -5 -p -m -r 9 -o {out} {raw}"},
};

const uint32_t widths[] = {1, 7, 1728, 2480, 4961};

TEST(Fax, DecodesWhatEachWriterWroteAsLibtiffDoes)
{
    temp_folder dir;
    for (const writer_case& c : writers) {
        for (uint32_t w : widths) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(w));
            picture page = document(w, 90);
            page.photometric = c.photometric;
            const std::string in = picture_file(page, 16).write(dir.path, "page.tif");
            std::string raw = dir / "page.raw";
            if (c.raw) {
                run("tiffcp -c " + std::string(c.raw) + " -r 100000 " + in + " " + dir / "one.tif");
                oracle_file one = oracle_read(dir / "one.tif");
                ASSERT_EQ(one.pieces.size(), 1u);
                write_file(dir.path, "page.raw", one.pieces[0].raw);
            }
            const std::string out = dir / "fax.tif";
            std::remove(out.c_str());
            run(fill_in(c.command, {{"in", in}, {"out", out}, {"w", std::to_string(w)}, {"raw", raw}}));
            expect_as_libtiff(out, c.compression, c.misread);
        }
    }
}

}  // namespace
