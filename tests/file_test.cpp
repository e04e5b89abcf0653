// The buffered handle calls give what plain POSIX calls give, result for result.
#include "bios/file.h"
#include "tests/support.h"
#include "tests/tiff_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstring>
#include <random>
#include <unistd.h>

namespace {

// Files larger than the buffer and files it holds whole, and files that shrink or grow
// between the open and the first read (the buffer sized its fills by the size at open).
TEST(File, BufferedCallsMatchPlainCalls)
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

TEST(File, MissingAndClosedHandles)
{
    EXPECT_EQ(dos_open("/nonexistent/x.tif"), -1);
    char c;
    EXPECT_EQ(dos_read(-1, &c, 1), -1);
    EXPECT_EQ(dos_lseek(-1, 0, SEEK_SET), -1);
    EXPECT_EQ(dos_tell(-1), -1);
}

}  // namespace
