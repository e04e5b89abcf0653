// A test's own folder for its files, under TMPDIR.
#pragma once
#include <string>

// Removed with everything in it when the test passed; kept, and its path printed, when the
// test failed, so that what the programs wrote can be looked at.
struct temp_folder {
    const std::string path;

    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }
};
