// The font generator, run at build time: the three PC ROM fonts rasterised with FreeType and
// written as the C++ source of font_tables, which the machine compiles in. So no font file
// and nothing of FreeType is needed where the library runs.
//   font_gen OUTPUT FONT_8x8 FONT_8x14 FONT_8x16
#include "bios/font_raster.h"

#include <cstdio>
#include <string>

namespace {

void emit(std::string& out, const font_face (&faces)[3])
{
    out += "// The BIOS font: the PC ROM fonts of fonts-pc (CGA 8 x 8, EGA 8 x 14, VGA 8 x 16)\n"
           "// as font_gen rasterised them at build time. Generated: not to be edited.\n"
           "#include \"bios/video.h\"\n\n"
           "const font_face font_tables[3] = {\n";
    char line[160];
    for (const font_face& face : faces) {
        std::snprintf(line, sizeof line, "{%u, {\n", unsigned(face.height));
        out += line;
        for (int ch = 0; ch < 256; ++ch) {
            out += "    {";
            for (int row = 0; row < 16; ++row) {
                std::snprintf(line, sizeof line, "0x%02X%s", unsigned(face.glyph[ch][row]), row < 15 ? "," : "");
                out += line;
            }
            std::snprintf(line, sizeof line, "},  // %02X\n", unsigned(ch));
            out += line;
        }
        out += "}},\n";
    }
    out += "};\n";
}

// The whole file or none: written aside, then renamed over the output.
bool write_file(const std::string& path, const std::string& text)
{
    const std::string aside = path + ".part";
    std::FILE* f = std::fopen(aside.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written || std::rename(aside.c_str(), path.c_str()) != 0) {
        std::remove(aside.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: font_gen OUTPUT FONT_8x8 FONT_8x14 FONT_8x16\n");
        return 2;
    }
    static font_face faces[3];
    for (int i = 0; i < 3; ++i) {
        std::string error;
        if (!font_rasterise(argv[2 + i], font_heights[i], faces[i], error)) {
            std::fprintf(stderr, "font_gen: %s; the BIOS font is made from fonts-pc\n", error.c_str());
            return 1;
        }
    }
    std::string out;
    emit(out, faces);
    if (!write_file(argv[1], out)) {
        std::fprintf(stderr, "font_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
