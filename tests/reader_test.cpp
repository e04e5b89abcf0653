// The TIFF file, its header and its directory chain.
#include "qel_all/qel_all.h"
#include "tests/support.h"
#include "kit/tiff_builder.h"
#include "tifflb/tifflb.h"

#include <gtest/gtest.h>

namespace {

// Writes TIFF bytes to a temporary folder, opens them with tf_open_file and lets tf_get_file_info
// check the header and count the directory chain. The tests then compare the return value, the
// messages caught by a call_log, and the reader's globals, chiefly TF_FILE_PTR, TF_Num_Ifd and
// TF_BYTE_ORDER. Those globals outlive a test, so SetUp resets them, and tests that loop over
// several files reset and close for each one.
struct Reader : ::testing::Test {
    temp_folder tmp;
    // Initialised from tmp, so it must stay declared after it.
    const std::string dir = tmp.path;

    void SetUp() override { reset_machine(); }
    void TearDown() override
    {
        // A failed open leaves the handle at -1, and then there is nothing to close.
        if (TF_FILE_HANDLE > 0)
            tf_close_file();
    }

    // Opens a file and checks its header; the messages written on the way in `log`.
    int open_and_check(const std::vector<uint8_t>& bytes, call_log& log)
    {
        std::string path = write_file(dir, "t.tif", bytes);
        EXPECT_EQ(tf_open_file(path.c_str()), 0);
        // Drops whatever the open wrote, so the caller compares only the messages of the header
        // check.
        log.strings.clear();
        return tf_get_file_info();
    }

    // A directory with one entry, its link left to the builder.
    static tiff_builder& one_entry(tiff_builder& b)
    {
        return b.dir().add(256, SHORT, {64});
    }

    // A chain of n such directories.
    static tiff_builder& chain(tiff_builder& b, int n)
    {
        // Each pass starts another directory in the same builder, so the caller can still ask b
        // for dir_offset afterwards.
        for (int i = 0; i < n; ++i)
            one_entry(b);
        return b;
    }
};

// Compared as whole strings, so the \n\r order counts too.
constexpr const char* READ_FAIL = "Error - Couldn't Read File\n\r";
constexpr const char* SHORT_READ = "Error - File Shorter Than Expected\n\r";
constexpr const char* BAD = "ERROR - Bad TIFF FILE!\n\r";

TEST_F(Reader, HeaderChecks)
{
    // II puts the low byte first and MM the high byte, so 42 is 42, 0 in one and 0, 42 in the
    // other; MM with 42, 0 reads as 10752 and is refused. A header short of 8 bytes gives two
    // short-read messages and no BAD. The complete headers have a first offset of 0, so no
    // directory is involved.
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
        std::string messages;
    } cases[] = {
        {"II 42", {'I', 'I', 42, 0, 0, 0, 0, 0}, 0, ""},
        {"MM 42", {'M', 'M', 0, 42, 0, 0, 0, 0}, 0, ""},
        {"IM", {'I', 'M', 42, 0, 0, 0, 0, 0}, 1, BAD},
        {"MI", {'M', 'I', 42, 0, 0, 0, 0, 0}, 1, BAD},
        {"XX", {'X', 'X', 42, 0, 0, 0, 0, 0}, 1, BAD},
        {"II 43", {'I', 'I', 43, 0, 0, 0, 0, 0}, 1, BAD},
        {"MM with II's 42", {'M', 'M', 42, 0, 0, 0, 0, 0}, 1, BAD},
        {"7 bytes", {'I', 'I', 42, 0, 8, 0, 0}, 1, std::string(SHORT_READ) + SHORT_READ},
        {"empty", {}, 1, std::string(SHORT_READ) + SHORT_READ},
    };
    for (const auto& c : cases) {
        reset_machine();
        call_log log;
        EXPECT_EQ(open_and_check(c.bytes, log), c.result) << c.name;
        EXPECT_EQ(log.strings, c.messages) << c.name;
        tf_close_file();
    }
}

TEST_F(Reader, ByteOrderIsSetBeforeTheFortyTwoCheck)
{
    call_log log;
    // The order mark is already stored when 43 is refused, but the offset 8 in the last four bytes
    // is not taken over.
    EXPECT_EQ(open_and_check({'M', 'M', 0, 43, 0, 0, 0, 8}, log), 1);
    EXPECT_EQ(TF_BYTE_ORDER, 1);
    EXPECT_EQ(TF_FILE_PTR, 0u);
}

TEST_F(Reader, OneDirectoryInEitherByteOrder)
{
    for (bool big : {false, true}) {
        reset_machine();
        tiff_builder b(big);
        one_entry(b);
        call_log log;
        ASSERT_EQ(open_and_check(b.build(), log), 0);
        EXPECT_EQ(TF_BYTE_ORDER, big ? 1 : 0);
        // The first directory follows the 8-byte header directly.
        EXPECT_EQ(TF_FILE_PTR, 8u);
        EXPECT_EQ(TF_Num_Ifd, 1);
        EXPECT_EQ(log.strings, "");
        tf_close_file();
    }
}

TEST_F(Reader, SixteenBitReaderFollowsTheByteOrder)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
    TF_BYTE_ORDER = 0;
    // Low byte first gives 0x0201 = 513; high byte first, below, gives 0x0102 = 258.
    EXPECT_EQ(tf_sub_29(bytes, 0), 513);
    EXPECT_EQ(tf_sub_28(bytes, 0), 0x04030201u);
    TF_BYTE_ORDER = 1;
    EXPECT_EQ(tf_sub_29(bytes, 0), 258);
    EXPECT_EQ(tf_sub_28(bytes, 0), 0x01020304u);
}

TEST_F(Reader, FirstDirectoryOffsetZeroMeansNoDirectory)
{
    call_log log;
    EXPECT_EQ(open_and_check({'I', 'I', 42, 0, 0, 0, 0, 0}, log), 0);
    EXPECT_EQ(TF_Num_Ifd, 0);
    EXPECT_EQ(TF_FILE_PTR, 0u);
    // The end of the chain is reported by the result 1 alone, without a message.
    EXPECT_EQ(tf_read_ifd(), 1);
    EXPECT_EQ(log.strings, "");
}

TEST_F(Reader, ChainOfThreeIsCountedAndFilePtrStaysOnTheFirst)
{
    tiff_builder b;
    call_log log;
    ASSERT_EQ(open_and_check(chain(b, 3).build(), log), 0);
    EXPECT_EQ(TF_Num_Ifd, 3);
    // Counting walks all three links, yet the position must be back on the first directory for the
    // reads that follow.
    EXPECT_EQ(TF_FILE_PTR, b.dir_offset(0));
}

// Damaged chains end: loops count each directory once; an offset whose link cannot be read
// is the last one counted.
TEST_F(Reader, DamagedChainsEnd)
{
    // Loops end silently. Link 100000 is counted as a third directory before its read fails. Link
    // 4 lands on the header's own offset field, whose low half, 8, is taken as an entry count; the
    // next link would then be at 4 + 2 + 8 * 12 = 102, past the end of this 26-byte file. Link 1
    // ends the chain like 0, uncounted and without a message.
    struct {
        const char* name;
        int dirs;
        int loop_to;       // link of the last directory back to this one, or -1
        uint32_t link;     // otherwise this link for the last directory
        uint16_t expected;
        bool messages;
    } cases[] = {
        {"loop to itself", 1, 0, 0, 1, false},
        {"loop to the first", 3, 0, 0, 3, false},
        {"loop to the middle", 5, 2, 0, 5, false},
        {"link past the end", 2, -1, 100000, 3, true},
        {"link into the header", 1, -1, 4, 2, true},
        {"link of 1", 2, -1, 1, 2, false},
    };
    for (const auto& c : cases) {
        reset_machine();
        tiff_builder b;
        chain(b, c.dirs);
        if (c.loop_to >= 0)
            b.link_to_dir(size_t(c.loop_to));
        else
            b.link(c.link);
        call_log log;
        ASSERT_EQ(open_and_check(b.build(), log), 0) << c.name;
        EXPECT_EQ(TF_Num_Ifd, c.expected) << c.name;
        EXPECT_EQ(TF_FILE_PTR, 8u) << c.name;
        EXPECT_EQ(!log.strings.empty(), c.messages) << c.name << ": " << log.strings;
        tf_close_file();
    }
}

TEST_F(Reader, TruncatedLinkIsReportedAndEndsTheChain)
{
    tiff_builder b;
    one_entry(b);
    auto bytes = b.build();
    bytes.resize(bytes.size() - 2);  // half of the link is missing
    call_log log;
    // The header is sound, so the result stays 0 and the directory counts although its link is
    // cut.
    ASSERT_EQ(open_and_check(bytes, log), 0);
    EXPECT_EQ(TF_Num_Ifd, 1);
    EXPECT_EQ(log.strings, std::string(SHORT_READ) + SHORT_READ);
}

TEST_F(Reader, SkipIfd)
{
    tiff_builder b;
    call_log log;
    ASSERT_EQ(open_and_check(chain(b, 3).build(), log), 0);
    EXPECT_EQ(tf_skip_ifd(0), 0);
    EXPECT_EQ(TF_FILE_PTR, b.dir_offset(0));
    EXPECT_EQ(tf_skip_ifd(1), 0);
    EXPECT_EQ(TF_FILE_PTR, b.dir_offset(1));
    // Steps count from the current directory, here the second. Only one more exists, so the skip
    // stops on the last one and returns 1.
    EXPECT_EQ(tf_skip_ifd(5), 1);
    EXPECT_EQ(TF_FILE_PTR, b.dir_offset(2));
    // Skipping and then reading decodes the last directory.
    EXPECT_EQ(tf_read_ifd(), 0);
    // Reading a directory moves the position on to its link, which is 0 after the last.
    EXPECT_EQ(TF_FILE_PTR, 0u);
    // With no directory left there is nothing to step along, and nothing is read.
    log.calls.clear();
    EXPECT_EQ(tf_skip_ifd(2), 1);
    EXPECT_EQ(TF_FILE_PTR, 0u);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(Reader, MissingFile)
{
    call_log log;
    EXPECT_EQ(tf_open_file((dir + "/none\x1b.tif").c_str()), -1);
    EXPECT_EQ(TF_FILE_HANDLE, -1);
    // The name is repeated as given, escape character included.
    EXPECT_EQ(log.strings, "Error opening file " + dir + "/none\x1b.tif\n\r");
    log.strings.clear();
    // Runs on the handle -1 left by the failed open, so the reads themselves fail.
    EXPECT_EQ(tf_get_file_info(), 1);
    EXPECT_EQ(log.strings, std::string(READ_FAIL) + SHORT_READ + READ_FAIL);
}

TEST_F(Reader, MessagesFollowTheLibrarysTextSettings)
{
    TF_White = 5;
    call_log log;
    tf_open_file((dir + "/none.tif").c_str());
    EXPECT_EQ(TEXT_CURSOR, 1);
    EXPECT_EQ(TEXT_COLOR, 5);
    for (const auto& c : log.calls) {
        // Function 13h of the video BIOS writes a string: AL = 1 moves the cursor along, and BL
        // holds the colour, here TF_White.
        if (reg_hi(c.first.ax) == 0x13) {
            EXPECT_EQ(c.first.ax, 0x1301);
            EXPECT_EQ(reg_lo(c.first.bx), 5);
        }
    }
}

TEST_F(Reader, SetDefaultsKeepsStripTablesAndColourMap)
{
    // Values that are not defaults, so a reset of any of these fields would show.
    TF_StripOffsets[3] = 77;
    TF_StripByteCounts[3] = 88;
    TF_ColorMapOffset = 10;
    TF_ColorMapSize = 48;
    TF_FILE_PTR = 123;
    TF_Num_Ifd = 2;
    tf_set_defaults();
    EXPECT_EQ(TF_StripOffsets[3], 77u);
    EXPECT_EQ(TF_StripByteCounts[3], 88u);
    EXPECT_EQ(TF_ColorMapOffset, 10u);
    EXPECT_EQ(TF_ColorMapSize, 48u);
    EXPECT_EQ(TF_FILE_PTR, 123u);
    EXPECT_EQ(TF_Num_Ifd, 2);
    // The TIFF default, 2^32 - 1, which puts the whole image in one strip.
    EXPECT_EQ(TF_RowsPerStrip, 4294967295u);
    EXPECT_EQ(TF_BitsPerSample[0], 1);
    EXPECT_EQ(TF_BitsPerSample[2], 1);
    EXPECT_EQ(TF_Compression, 1);
    EXPECT_EQ(TF_XResolution_int, 300u);
    EXPECT_EQ(TF_YResolution_frac, 1u);
    EXPECT_EQ(TF_ResolutionUnit, 2);
}

}  // namespace
