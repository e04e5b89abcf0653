// Writes the sample pictures that come with the viewer: an RGB test card, an 8-bit grey
// ramp, a 1-bit pattern and a 4-bit palette picture, as baseline uncompressed TIFF.
// `--test-pictures DIR` writes the pictures of the golden scenes instead, and `--card DIR`
// the test card at 1024 x 768 (card1024.tif), for the tests and the benchmarks outside the
// native build.
#include "kit/pictures.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

int write_samples(const std::string& dir)
{
    const std::pair<const char*, picture> samples[] = {
        {"testcard.tif", test_card()},
        {"greyramp.tif", grey_ramp()},
        {"pattern.tif", pattern()},
        {"palette.tif", palette16()},
    };
    for (const auto& [name, p] : samples) {
        try {
            picture_file(p).write(dir, name);
        } catch (const std::runtime_error&) {
            std::fprintf(stderr, "mksamples: cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool scenes = argc == 3 && std::strcmp(argv[1], "--test-pictures") == 0;
    const bool card = argc == 3 && std::strcmp(argv[1], "--card") == 0;
    if (scenes || card) {
        try {
            if (scenes)
                write_test_pictures(argv[2]);
            else
                picture_file(test_card(1024, 768)).write(argv[2], "card1024.tif");
        } catch (const std::runtime_error&) {
            std::fprintf(stderr, "mksamples: cannot write into %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: mksamples [DIR] | --test-pictures DIR | --card DIR\n");
        return 2;
    }
    return write_samples(argc > 1 ? argv[1] : ".");
}
