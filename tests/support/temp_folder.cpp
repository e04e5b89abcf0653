/*
 * Makes a folder of unique name under TMPDIR, or under /tmp when that is unset or empty, and
 * removes it at the end of the object's life unless the running test has failed.
 */
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

std::string make_folder()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qeltest.XXXXXX";
    // mkdtemp writes the final name over the six X's in the string's own buffer.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed in " + tmpl);
    return tmpl;
}

}  // namespace

temp_folder::temp_folder() : path(make_folder()) {}

temp_folder::~temp_folder()
{
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "test files kept in %s\n", path.c_str());
        return;
    }
    // Takes the error in place of an exception, which must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
