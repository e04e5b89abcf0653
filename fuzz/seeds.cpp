// Seed corpora for the fuzzers: DIR/tiff, made with the test TIFF builder, one small file
// for each kind of picture and directory the reader knows; DIR/drawing, for each card and
// mode of fuzz_drawing, every drawing call once across a bank boundary.
#include "tests/tiff_builder.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

tiff_builder picture(bool big, uint16_t photometric, std::vector<uint32_t> bits, uint32_t w, uint32_t h)
{
    tiff_builder b(big);
    uint32_t spp = uint32_t(bits.size());
    std::vector<uint8_t> data(((w * bits[0] * spp + 7) / 8) * h);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 37);
    uint32_t at = b.blob(data);
    b.dir().add(256, SHORT, {w}).add(257, SHORT, {h}).add(258, SHORT, bits).add(259, SHORT, {1});
    b.add(262, SHORT, {photometric}).add(273, LONG, {at});
    if (spp > 1)
        b.add(277, SHORT, {spp});
    b.add(278, SHORT, {3}).add(279, LONG, {uint32_t(data.size())});
    b.add(282, RATIONAL, {72, 1}).add(283, RATIONAL, {72, 1}).add(296, SHORT, {2});
    if (photometric == 3) {
        std::vector<uint32_t> map(3u << bits[0]);
        for (size_t i = 0; i < map.size(); ++i)
            map[i] = uint32_t(i * 4099 & 0xFFFF);
        b.add(320, SHORT, map);
    }
    return b;
}

// Operation byte and three 16-bit coordinates, as fuzz_drawing reads them.
void call(std::vector<uint8_t>& out, uint8_t op, uint16_t a, uint16_t b, uint16_t c)
{
    out.push_back(op);
    for (uint16_t v : {a, b, c}) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
}

void drawing_seeds(const std::string& dir)
{
    mkdir(dir.c_str(), 0755);
    for (int g = 0; g < 64; ++g) {
        std::vector<uint8_t> in{uint8_t(g)};
        call(in, 0, 7, 0, 0);
        call(in, 1, 250, 100, 0);
        for (uint8_t op = 2; op < 16; ++op)
            call(in, op, uint16_t(3 + op * 37), uint16_t(500 + op * 11), uint16_t(60 + op * 13));
        write_file(dir, "draw" + std::to_string(g), in);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: seeds DIR\n");
        return 2;
    }
    mkdir(argv[1], 0755);
    drawing_seeds(std::string(argv[1]) + "/drawing");
    std::string dir = std::string(argv[1]) + "/tiff";
    mkdir(dir.c_str(), 0755);
    int n = 0;
    auto put = [&](const tiff_builder& b) { b.write(dir, "seed" + std::to_string(n++) + ".tif"); };
    for (bool big : {false, true}) {
        put(picture(big, 1, {1}, 13, 5));
        put(picture(big, 0, {4}, 9, 4));
        put(picture(big, 1, {8}, 16, 8));
        put(picture(big, 3, {4}, 10, 6));
        put(picture(big, 3, {8}, 8, 8));
        put(picture(big, 2, {8, 8, 8}, 7, 7));
        put(picture(big, 1, {3}, 5, 3));
    }
    tiff_builder chain;
    chain.dir().add(256, SHORT, {4}).dir().add(256, SHORT, {5}).link_to_dir(0);
    put(chain);
    tiff_builder odd;
    odd.dir().add(300, SHORT, {1}).add(259, SHORT, {5}).add(273, LONG, std::vector<uint32_t>(40, 8));
    put(odd);
    return 0;
}
