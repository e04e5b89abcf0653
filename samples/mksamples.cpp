// Writes the sample pictures that come with the viewer: an RGB test card, an 8-bit grey
// ramp, a 1-bit pattern and a 4-bit palette picture, as baseline uncompressed TIFF.
#include "kit/pictures.h"

#include <cstdio>
#include <stdexcept>
#include <string>

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : ".";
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
