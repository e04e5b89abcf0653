// A whole open-decode-display-close cycle allocates nothing once the program is running:
// every buffer of the libraries is fixed.
#include "qel_all/qel_all.h"
#include "tests/support.h"
#include "kit/tiff_builder.h"
#include "tifflb/tifflb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Gates the count: the replaced allocation functions run for the whole process, gtest included, so
// the test raises this flag only around the calls it measures. Both atomics are
// constant-initialised and so are ready for allocations made before main.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// Runs inside malloc itself, so it must not allocate or it would call itself without end.
void note()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define QEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_ASAN 1
#endif
#endif

#ifdef QEL_ASAN
// AddressSanitizer owns malloc and new; it tells of every allocation through its hooks.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
namespace {
// The constant exists so that the hooks are installed during static initialisation, before the
// test runs.
const int hooks = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t) { note(); }, [](const volatile void*) {});
}  // namespace
#else
// These are glibc's own entry points. The replacements below must call them, since calling malloc
// from malloc would recurse.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

extern "C" void* malloc(size_t n)
{
    note();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m)
{
    note();
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n)
{
    note();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p)
{
    __libc_free(p);
}
// Goes straight to __libc_malloc, not through malloc above, so that one new counts once; the probe
// in the test expects exactly 1.
void* operator new(size_t n)
{
    note();
    // A new of zero bytes must still give a pointer, while malloc(0) may return null and would end
    // in bad_alloc here.
    if (void* p = __libc_malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept
{
    __libc_free(p);
}
#endif

namespace {

// Results other than tf_read_ifd's are ignored on purpose of coverage: for the missing file each
// later call still runs its own failure path.
void cycle(const std::string& path)
{
    tf_open_file(path.c_str());
    tf_get_file_info();
    tf_set_defaults();
    if (tf_read_ifd() == 0) {
        tf_display_image(10, 10);
        tf_set_prime_colors();
    }
    tf_close_file();
}

TEST(Heap, OpenDecodeDisplayCloseAllocatesNothingAfterTheFirst)
{
    reset_machine();
    screen_capture screen;
    ASSERT_EQ(qel_init(0x103), 0);
    temp_folder tmp;
    const std::string dir = tmp.path;
    std::vector<std::string> files;
    for (uint16_t photometric : {uint16_t(1), uint16_t(2), uint16_t(3)}) {
        tiff_builder b;
        uint16_t spp = photometric == 2 ? 3 : 1;
        std::vector<uint8_t> data(size_t(300) * 40 * spp, 0x5A);
        uint32_t at = b.blob(data);
        b.dir().add(256, SHORT, {300}).add(257, SHORT, {40});
        b.add(258, SHORT, spp == 3 ? std::vector<uint32_t>{8, 8, 8} : std::vector<uint32_t>{8});
        b.add(262, SHORT, {photometric}).add(273, LONG, {at});
        if (spp == 3)
            b.add(277, SHORT, {3});
        b.add(278, SHORT, {7}).add(279, LONG, {uint32_t(data.size())});
        if (photometric == 3)
            b.add(320, SHORT, std::vector<uint32_t>(768, 0x8000));
        files.push_back(b.write(dir, std::to_string(photometric) + ".tif"));
    }
    files.push_back(dir + "/missing.tif");  // the failure paths and their messages too

    // An uncounted first pass over the same files absorbs whatever is allocated once only, on
    // first use.
    for (const auto& f : files)
        cycle(f);
    counting = true;
    // Without volatile the compiler may drop the new and delete pair, and the probe would count 0.
    int* volatile probe = new int(1);  // the count sees an allocation
    delete probe;
    counting = false;
    // The exchange also sets the count back to 0, so the final check sees the second pass alone.
    ASSERT_EQ(allocations.exchange(0), 1);
    counting = true;
    for (const auto& f : files)
        cycle(f);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
