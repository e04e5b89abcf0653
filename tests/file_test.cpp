// The handle calls give what plain POSIX calls give, result for result, each case with
// regular files read through the buffer and with the plain calls alone.
#include "dos/file.h"
#include "tests/support.h"
#include "kit/tiff_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

enum class read_path { buffered, plain };

void PrintTo(read_path path, std::ostream* out)
{
    *out << (path == read_path::buffered ? "buffered" : "plain");
}

struct File : ::testing::TestWithParam<read_path> {
    void SetUp() override { dos_buffered(buffered()); }
    void TearDown() override { dos_buffered(true); }
    bool buffered() const { return GetParam() == read_path::buffered; }
};

std::string read_path_name(const ::testing::TestParamInfo<read_path>& info)
{
    return ::testing::PrintToString(info.param);
}

INSTANTIATE_TEST_SUITE_P(, File, ::testing::Values(read_path::buffered, read_path::plain), read_path_name);

// Files larger than the buffer and files it holds whole, and files that shrink or grow
// between the open and the first read (the buffer sized its fills by the size at open).
TEST_P(File, CallsMatchPlainCalls)
{
    struct row {
        size_t size, size_after_open;
    } rows[] = {{200000, 200000}, {40000, 40000}, {65536, 65536}, {100, 100},
                {40000, 1000},    {40000, 90000}, {200000, 70000}};
    for (const row& c : rows) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, then " << c.size_after_open);
        temp_folder tmp;
        const std::string dir = tmp.path;
        std::vector<uint8_t> bytes(c.size > c.size_after_open ? c.size : c.size_after_open);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 31 + (i >> 8));
        std::string path = write_file(dir, "f.bin", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(c.size)));

        int16_t h = dos_open(path.c_str());
        int plain = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(h, 0);
        write_file(dir, "f.bin", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(c.size_after_open)));
        std::mt19937 rng(7);
        std::vector<uint8_t> a(65535), b(65535);
        const auto span = uint32_t(bytes.size() + 60000);
        for (int step = 0; step < 5000; ++step) {
            int op = int(rng() % 4);
            if (op == 0) {
                auto n = uint16_t(rng() % 3 ? rng() % 5000 : rng() % 65536);
                int32_t got = dos_read(h, a.data(), n);
                ssize_t want = ::read(plain, b.data(), n);
                ASSERT_EQ(got, int32_t(want)) << "read " << n << " at step " << step;
                ASSERT_EQ(0, std::memcmp(a.data(), b.data(), size_t(want > 0 ? want : 0)));
            } else if (op == 1) {
                auto off = int32_t(rng() % span) - 30000;
                int origin = int(rng() % 3);
                int32_t got = dos_lseek(h, off, origin);
                off_t want = ::lseek(plain, off, origin);
                ASSERT_EQ(got, int32_t(want)) << "seek " << off << " from " << origin;
            } else {
                ASSERT_EQ(dos_tell(h), int32_t(::lseek(plain, 0, SEEK_CUR)));
            }
        }
        EXPECT_EQ(dos_close(h), 0);
        ::close(plain);
        EXPECT_EQ(dos_read(h, a.data(), 1), -1);
    }
}

TEST_P(File, MissingAndClosedHandles)
{
    EXPECT_EQ(dos_open("/nonexistent/x.tif"), -1);
    char c;
    EXPECT_EQ(dos_read(-1, &c, 1), -1);
    EXPECT_EQ(dos_lseek(-1, 0, SEEK_SET), -1);
    EXPECT_EQ(dos_tell(-1), -1);
}

// What opens but is no file fails at the open, at once, with its reason: a folder, a FIFO
// without a writer (no wait), a socket, a character device that reads nothing. A regular
// file opens, an empty one too.
TEST_P(File, OnlyFilesOpen)
{
    temp_folder tmp;
    mkdir((tmp / "sub").c_str(), 0755);
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = tmp / "sock";
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    write_file(tmp.path, "empty", {});
    struct row {
        std::string path;
        const char* why;  // nullptr: it opens
    } rows[] = {
        {tmp / "sub", "Is a directory"},
        {tmp / "fifo", "Is a FIFO"},
        {sock_path, "No such device or address"},
        {"/dev/null", "Is a character device"},
        {tmp / "empty", nullptr},
        {tmp / "missing", "No such file or directory"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.path);
        int16_t h = dos_open(c.path.c_str());
        if (c.why) {
            EXPECT_EQ(h, -1);
            EXPECT_STREQ(dos_open_error(), c.why);
        } else {
            ASSERT_GE(h, 0);
            char byte;
            EXPECT_EQ(dos_read(h, &byte, 1), 0);
            EXPECT_EQ(dos_close(h), 0);
        }
    }
    close(sock);
}

// A read in place hands back where the bytes dos_read would give lie and moves the position
// past them, also where they run past the end of a fill; all n bytes or nothing read. The
// plain calls have no buffer to read in place from.
TEST_P(File, ReadsInPlaceOnlyFromTheBuffer)
{
    temp_folder tmp;
    std::vector<uint8_t> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + (i >> 9));
    const std::string path = write_file(tmp.path, "f.bin", bytes);
    struct row {
        int32_t pos;
        uint16_t n;
        bool held;  // buffered, all n bytes are there
    } rows[] = {{0, 100, true}, {131000, 5000, true}, {200000, 65535, true}, {299990, 10, true},
                {299990, 11, false}, {300000, 1, false}};
    const int16_t h = dos_open(path.c_str());
    ASSERT_GE(h, 0);
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.n << " bytes at " << r.pos);
        ASSERT_EQ(dos_lseek(h, r.pos, SEEK_SET), r.pos);
        const uint8_t* at = dos_read_in_place(h, r.n);
        if (buffered() && r.held) {
            ASSERT_NE(at, nullptr);
            EXPECT_EQ(0, std::memcmp(at, bytes.data() + r.pos, r.n));
            EXPECT_EQ(dos_tell(h), r.pos + r.n);
        } else {
            EXPECT_EQ(at, nullptr);
            EXPECT_EQ(dos_tell(h), r.pos);
        }
    }
    EXPECT_EQ(dos_close(h), 0);
}

}  // namespace
