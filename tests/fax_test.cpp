// The facsimile codecs against libtiff: pages written by libtiff's tools, ImageMagick and
// Pillow at awkward widths, in both fill orders and both photometric senses, decode to
// libtiff's bytes strip by strip; damaged strips give a reason, rows past it white, and
// libtiff's bytes wherever libtiff itself decodes them.
#include "kit/pictures.h"
#include "tests/support/libtiff_oracle.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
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

// Where two decodings first differ: "" where they do not.
std::string first_difference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, size_t row_bytes)
{
    if (ours.size() != theirs.size())
        return std::to_string(ours.size()) + " bytes, not " + std::to_string(theirs.size());
    size_t at = std::mismatch(ours.begin(), ours.end(), theirs.begin()).first - ours.begin();
    if (at == ours.size())
        return "";
    char text[80];
    std::snprintf(text, sizeof text, "byte %zu (row %zu) is %02x, not %02x", at, at / row_bytes,
                  ours[at], theirs[at]);
    return text;
}

// Every piece of the file decodes to libtiff's bytes, and without a fault unless libtiff
// itself meets bad codes in it. Notes the file's compression, fill order and photometric.
void expect_as_libtiff(const std::string& path, uint16_t compression, bool may_fault,
                       std::set<std::string>& kinds)
{
    oracle_file f = oracle_read(path);
    ASSERT_TRUE(f.why.empty()) << f.why;
    ASSERT_FALSE(f.pieces.empty());
    kinds.insert(std::to_string(compression) + " fill " + std::to_string(f.pieces[0].piece.fill_order) +
                 " photometric " + std::to_string(f.pieces[0].piece.photometric));
    for (const oracle_piece& p : f.pieces) {
        ASSERT_EQ(p.compression, compression) << "the writer wrote another compression";
        ASSERT_TRUE(p.libtiff_ok) << "piece " << p.index;
        std::vector<uint8_t> ours;
        const char* why = oracle_decode_ours(p, ours);
        if (!may_fault) {
            ASSERT_EQ(why, nullptr) << "piece " << p.index << ": " << why;
        } else if (why) {
            EXPECT_NE(std::string(why).find(" at row "), std::string::npos) << why;
        }
        ASSERT_EQ(first_difference(ours, p.decoded, tf_piece_row_bytes(p.piece, 1)), "") << "piece " << p.index;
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
    std::set<std::string> kinds;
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
            expect_as_libtiff(out, c.compression, c.misread, kinds);
        }
    }
    // The writers between them give Group 3 and 4 in both fill orders and both senses.
    for (const char* kind : {"3 fill 1 photometric 0", "3 fill 1 photometric 1", "3 fill 2 photometric 0",
                             "3 fill 2 photometric 1", "4 fill 1 photometric 0", "4 fill 1 photometric 1",
                             "4 fill 2 photometric 0", "4 fill 2 photometric 1"})
        EXPECT_TRUE(kinds.count(kind)) << "no file of " << kind;
}

// A one-strip fax file around `strip`, white is zero.
std::string fax_file(const temp_folder& dir, const std::string& name, uint32_t width, uint32_t rows,
                     uint16_t compression, uint32_t options, uint16_t fill_order,
                     const std::vector<uint8_t>& strip)
{
    tiff_builder b;
    const uint32_t at = b.blob(strip);
    b.dir().add(256, LONG, {width}).add(257, LONG, {rows}).add(258, SHORT, {1});
    b.add(259, SHORT, {compression}).add(262, SHORT, {0}).add(266, SHORT, {fill_order});
    b.add(273, LONG, {at}).add(277, SHORT, {1}).add(278, LONG, {rows});
    b.add(279, LONG, {uint32_t(strip.size())});
    if (compression == 3 || compression == 4)
        b.add(compression == 3 ? 292 : 293, LONG, {options});
    return b.write(dir.path, name);
}

// The row a reason names, or -1.
long reason_row(const char* why)
{
    const char* at = why ? std::strstr(why, " at row ") : nullptr;
    return at ? std::atol(at + 8) : -1;
}

// Our decoding of the file's one strip: a reason wherever libtiff fails it, or where asked
// when the picture is not the intact one; libtiff's bytes wherever libtiff decodes it, up to the row of a bad
// code (past one, libtiff reads what its buffers held from rows before: mostly the same
// as ours, not always); white rows past the row where the data ended.
void expect_damage_handled(const std::string& path, const std::vector<uint8_t>& intact, bool seen)
{
    oracle_file f = oracle_read(path);
    EXPECT_TRUE(f.why.empty()) << f.why;
    if (f.pieces.size() != 1) {
        ADD_FAILURE() << f.pieces.size() << " pieces";
        return;
    }
    // Decoded here, not through the oracle, which has no room for what libtiff fails.
    const oracle_piece& p = f.pieces[0];
    const size_t row_bytes = tf_piece_row_bytes(p.piece, 1);
    std::vector<uint8_t> ours(p.piece.rows * row_bytes, 0xA5);
    const char* why = tf_codec_of(p.compression)->decode(p.piece, p.raw.data(), p.raw.size(),
                                                         ours.data(), ours.size());
    const bool ended = why && std::strstr(why, "fax data ends");
    if (!p.libtiff_ok) {
        EXPECT_NE(why, nullptr) << "libtiff fails it";
    } else if (!why || ended) {
        EXPECT_EQ(first_difference(ours, p.decoded, row_bytes), "") << (why ? why : "no reason");
    } else {
        const long upto = reason_row(why) * long(row_bytes);
        EXPECT_EQ(first_difference({ours.begin(), ours.begin() + upto},
                                   {p.decoded.begin(), p.decoded.begin() + upto}, row_bytes), "")
            << why;
    }
    if (seen && ours != intact) {
        EXPECT_NE(why, nullptr) << "a picture changed without a reason";
    }
    if (ended) {
        for (size_t at = (reason_row(why) + 1) * row_bytes; at < ours.size(); ++at)
            if (ours[at]) {
                ADD_FAILURE() << why << ", and byte " << at << " of row " << at / row_bytes << " is set";
                break;
            }
    }
}

// Bits as written, 0s and 1s (spaces between codes), into bytes, the last filled with 0s.
std::vector<uint8_t> bit_bytes(const std::string& bits)
{
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1')
            continue;
        if (n % 8 == 0)
            out.push_back(0);
        out.back() |= uint8_t((c - '0') << (7 - n % 8));
        ++n;
    }
    return out;
}

struct stream_case {
    const char* name;
    uint16_t compression;
    uint32_t options;
    uint32_t width, rows;
    const char* bits;
    const char* reason;  // the start of ours; "" for none
    bool libtiff_ok = true;
};

#define EOL "000000000001 "
// Runs: white 4 1011, white 3 1000, white 10 00111, white 14 110100, white 16 101010; black 2 11, black 14
// 00000111. Modes: V0 1, VL3 0000010, H 001, pass 0001, ext 0000001.
const stream_case streams[] = {
    {"mh rows on bytes", 2, 0, 16, 2, "1011 11 00111 00000 1011 11 00111", ""},
    {"g3 row short of its end of line, white after", 3, 0, 16, 2, EOL "1011 11 1000" EOL "101010",
     "fax row of the wrong length at row 0"},
    {"g3 run past the row, which loses it", 3, 0, 16, 2, EOL "1011 00000111" EOL "101010",
     "fax row of the wrong length at row 0"},
    {"g3 2d end of line mid-row, the next colour after", 3, 1, 16, 2,
     EOL "0 001 1011 11 0000010" EOL "0 1 1 1 1 1", "fax row of the wrong length at row 0"},
    {"g3 uncompressed entry among runs", 3, 0, 16, 1, EOL "000000001111 1", "fax uncompressed mode not supported at row 0"},
    {"g4 end of data before the last row", 4, 0, 16, 3, "1 " EOL EOL, "fax data ends at row 1"},
    {"g4 cut mid-row, what came drawn", 4, 0, 16, 3, "1 001 1011 11 0000010", "fax data ends at row 1"},
    {"g4 end of data in the first row", 4, 0, 16, 3, "001 1011 11 0000010 " EOL EOL, "fax data ends at row 0", false},
    {"g4 uncompressed mode: the row ends in its colour, the next rows go on", 4, 0, 16, 3,
     "001 1011 11 0000010 0000001111 1 1 1 1 1 1", "fax uncompressed mode not supported at row 0"},
    {"g4 uncompressed mode after a pass: the rest of the row, then the pass's run", 4, 0, 16, 3,
     "001 1011 11 1  0001 0000001111  1 1 1 1", "fax uncompressed mode not supported at row 1"},
    {"g4 data ending on a pass: what was left of the row as a run from the last change", 4, 0, 16, 10,
     "1111111  001 1011 11 001 1011 11 1  1 1 0001", "fax data ends at row 8"},
    {"g4 bad run code: the row ends white, so does the strip", 4, 0, 16, 3,
     "001 1011 11 0000010 001 000000001000 1 1 1 1", "bad fax code at row 0"},
};

}  // namespace

struct damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>& strip);
    // A changed picture always comes with a reason; not so where bits changed: they may
    // still be codes that fit.
    bool seen = false;
};

const damage damages[] = {
    {"nothing left", [](std::vector<uint8_t>& s) { s.clear(); }, true},
    {"one byte left", [](std::vector<uint8_t>& s) { s.resize(1); }, true},
    {"cut in half", [](std::vector<uint8_t>& s) { s.resize(s.size() / 2); }, true},
    {"last byte gone", [](std::vector<uint8_t>& s) { s.pop_back(); }, true},
    {"zeros in the middle", [](std::vector<uint8_t>& s) { std::fill_n(s.begin() + long(s.size() / 2), 16, 0); }},
    {"ones in the middle", [](std::vector<uint8_t>& s) { std::fill_n(s.begin() + long(s.size() / 2), 16, 0xFF); }},
    {"garbage in the middle",
     [](std::vector<uint8_t>& s) {
         for (size_t k = 0; k < 24; ++k)
             s[s.size() / 3 + k] = uint8_t(k * 2654435761u >> 13);
     }},
    {"a bit flipped", [](std::vector<uint8_t>& s) { s[s.size() / 4] ^= 0x10; }},
};

struct coder {
    const char* name;
    uint16_t compression;
    const char* command;  // {in} to {out}, one strip
};

const coder coders[] = {
    {"g3", 3, "tiffcp -c g3 -r 100000 {in} {out}"},
    {"g3 2d lsb2msb", 3, "tiffcp -c g3:2d:fill -f lsb2msb -r 100000 {in} {out}"},
    {"g4", 4, "tiffcp -c g4 -r 100000 {in} {out}"},
    {"g4 lsb2msb", 4, "tiffcp -c g4 -f lsb2msb -r 100000 {in} {out}"},
    {"rle", 2, PILLOW("tiff_ccitt")},
};

// A page of the coder's in one strip, as libtiff reads it.
oracle_piece coded_page(const temp_folder& dir, const coder& c, uint32_t width, uint32_t rows)
{
    const std::string in = picture_file(document(width, rows), rows).write(dir.path, "page.tif");
    const std::string out = dir / "fax.tif";
    run(fill_in(c.command, {{"in", in}, {"out", out}}));
    oracle_file f = oracle_read(out);
    EXPECT_EQ(f.pieces.size(), 1u) << c.name;
    return f.pieces.empty() ? oracle_piece{} : f.pieces[0];
}

// The coded page's strip damaged, in a file of its own.
std::string damaged_file(const temp_folder& dir, const std::string& name, const oracle_piece& page,
                         const std::vector<uint8_t>& strip)
{
    return fax_file(dir, name, page.piece.width, page.piece.rows, page.compression,
                    page.piece.t4_options | page.piece.t6_options, page.piece.fill_order, strip);
}

TEST(Fax, DamagedStripsGiveAReasonAndLibtiffsBytesWhereItHasThem)
{
    temp_folder dir;
    for (const coder& c : coders) {
        const oracle_piece page = coded_page(dir, c, 1728, 90);
        for (const damage& d : damages) {
            SCOPED_TRACE(std::string(c.name) + ", " + d.name);
            std::vector<uint8_t> strip = page.raw;
            d.apply(strip);
            expect_damage_handled(damaged_file(dir, std::string(c.name) + ", " + d.name + ".tif", page, strip),
                                  page.decoded, d.seen);
        }
    }
}

// Damage of every kind at random places, the same each run: libtiff's rows up to the first
// fault, and all of them where the data only ended or nothing was found. (Past a fault
// libtiff may read runs its buffers kept from earlier rows, which no decoder can know.)
TEST(Fax, RandomDamageAsLibtiffUpToTheFirstFault)
{
    temp_folder dir;
    std::mt19937 random(20270104);
    for (const coder& c : coders) {
        const oracle_piece page = coded_page(dir, c, 1728, 120);
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> strip = page.raw;
            const size_t at = random() % strip.size();
            const int how = int(random() % 4);
            if (how == 0)
                strip.resize(at);
            else if (how == 1)
                strip[at] ^= uint8_t(1u << random() % 8);
            else
                for (size_t k = at; k < std::min(strip.size(), at + 1 + random() % 20); ++k)
                    strip[k] = how == 2 ? uint8_t(random()) : 0;
            SCOPED_TRACE(std::string(c.name) + ", damage " + std::to_string(how) + " at byte " +
                         std::to_string(at));
            expect_damage_handled(damaged_file(dir, "random.tif", page, strip), page.decoded, false);
        }
    }
}

TEST(Fax, EdgesOfTheCodesAsLibtiffDrawsThem)
{
    temp_folder dir;
    for (const stream_case& c : streams) {
        SCOPED_TRACE(c.name);
        oracle_file f = oracle_read(fax_file(dir, "stream.tif", c.width, c.rows, c.compression,
                                             c.options, 1, bit_bytes(c.bits)));
        ASSERT_EQ(f.pieces.size(), 1u);
        const oracle_piece& p = f.pieces[0];
        ASSERT_EQ(p.libtiff_ok, c.libtiff_ok);
        std::vector<uint8_t> ours(c.rows * tf_piece_row_bytes(p.piece, 1), 0xA5);
        const char* why = tf_codec_of(c.compression)->decode(p.piece, p.raw.data(), p.raw.size(),
                                                             ours.data(), ours.size());
        EXPECT_EQ(why ? std::string(why) : "", c.reason);
        if (p.libtiff_ok) {
            EXPECT_EQ(first_difference(ours, p.decoded, tf_piece_row_bytes(p.piece, 1)), "");
        }
    }
}

// Pieces with nothing to draw, where the reader's buffer may be none at all, and pieces that
// are not bilevel; each codec alike.
TEST(Fax, PiecesOfNothingOrNotBilevel)
{
    struct shape {
        const char* name;
        uint32_t width, rows;
        uint16_t bits;
        const char* reason;
    };
    const shape shapes[] = {
        {"no width", 0, 5, 1, nullptr},
        {"no rows", 9, 0, 1, nullptr},
        {"four bits a pixel", 9, 2, 4, "fax data must be bilevel"},
    };
    const uint8_t some[] = {0x55, 0xAA, 0x00, 0x01};
    for (int compression : {2, 32771, 3, 4})
        for (const shape& s : shapes) {
            SCOPED_TRACE(std::string(s.name) + ", compression " + std::to_string(compression));
            tf_piece piece{s.width, s.rows, s.bits, 1, 0, 1, false, 0, 0, nullptr, 0, {2, 2}};
            std::vector<uint8_t> out(tf_piece_row_bytes(piece, 1) * s.rows, 0xA5);
            const char* why = tf_codec_of(uint16_t(compression))->decode(piece, some, sizeof some,
                                                               out.empty() ? nullptr : out.data(), out.size());
            EXPECT_EQ(why ? std::string(why) : "", s.reason ? s.reason : "");
            EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
        }
}

// Each coding's strip with its bits reversed in every byte, as FillOrder 2 stores it (the
// codings libtiff's tools cannot write so, Modified Huffman on bytes and on words, among
// them): the same rows as the strip in FillOrder 1, and as libtiff's. Rows on words are
// the exception: where they start in libtiff hangs on where in memory it holds the strip,
// which differs for a reversed one, and it may fail that; ours reads both as the first.
TEST(Fax, EitherFillOrderOfEachCoding)
{
    temp_folder dir;
    const coder codings[] = {
        {"rle", 2, PILLOW("tiff_ccitt")},
        {"rle words", 32771, PILLOW("tiff_raw_16")},
        {"g3 2d", 3, "tiffcp -c g3:2d -r 100000 {in} {out}"},
        {"g4", 4, "tiffcp -c g4 -r 100000 {in} {out}"},
    };
    for (const coder& c : codings)
        for (uint32_t width : {7u, 1728u}) {
            SCOPED_TRACE(std::string(c.name) + ", width " + std::to_string(width));
            const uint32_t rows = 60;
            const std::string in = picture_file(document(width, rows), rows).write(dir.path, "page.tif");
            run(fill_in(c.command, {{"in", in}, {"out", dir / "fax.tif"}}));
            oracle_file f = oracle_read(dir / "fax.tif");
            ASSERT_EQ(f.pieces.size(), 1u);
            const oracle_piece& msb = f.pieces[0];
            std::vector<uint8_t> reversed = msb.raw;
            for (uint8_t& b : reversed) {
                uint8_t r = 0;
                for (int k = 0; k < 8; ++k)
                    r = uint8_t(r | ((b >> k) & 1) << (7 - k));
                b = r;
            }
            oracle_file g = oracle_read(fax_file(dir, "lsb.tif", width, rows, c.compression,
                                                 msb.piece.t4_options | msb.piece.t6_options, 2, reversed));
            ASSERT_EQ(g.pieces.size(), 1u);
            const oracle_piece& lsb = g.pieces[0];
            ASSERT_TRUE(lsb.libtiff_ok || c.compression == 32771);
            std::vector<uint8_t> ours(msb.decoded.size());
            const char* why = tf_codec_of(c.compression)->decode(lsb.piece, lsb.raw.data(), lsb.raw.size(),
                                                                 ours.data(), ours.size());
            EXPECT_EQ(first_difference(ours, msb.decoded, tf_piece_row_bytes(lsb.piece, 1)), "");
            if (c.compression != 32771) {
                EXPECT_EQ(lsb.decoded, msb.decoded);
                EXPECT_EQ(why, nullptr) << why;
            }
        }
}
