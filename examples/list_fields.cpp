// list_fields: the fields of the first directory of each TIFF file named on the command
// line, as the TIFF library decodes them.
//
//   list_fields FILE...
//
// Exit status: 0 every file listed, 1 a file could not be opened or read.
#include <tifflb/tifflb.h>

#include <cstdint>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The decoded fields, as the TF_ globals hold them after tf_read_ifd.
void list_fields()
{
    const std::vector<std::pair<std::string_view, uint32_t>> fields = {
        {"NewSubfileType", TF_NewSubfileType},
        {"ImageWidth", TF_ImageWidth},
        {"ImageLength", TF_ImageLength},
        {"BitsPerSample", TF_BitsPerSample[0]},
        {"Compression", TF_Compression},
        {"PhotometricInterpretation", TF_PhotometricInterpretation},
        {"SamplesPerPixel", TF_SamplesPerPixel},
        {"RowsPerStrip", TF_RowsPerStrip},
        {"StripOffsets[0]", TF_StripOffsets[0]},
        {"StripByteCounts[0]", TF_StripByteCounts[0]},
        {"XResolution", TF_XResolution_int},
        {"YResolution", TF_YResolution_int},
        {"PlanarConfiguration", TF_PlanarConfiguration},
        {"ResolutionUnit", TF_ResolutionUnit},
        {"Predictor", TF_Predictor},
    };
    for (const auto& [name, value] : fields) {
        std::cout << "  " << name << std::string(27 - name.size(), ' ') << value;
        // One number of bits for each sample, as far as the record holds them.
        if (name == "BitsPerSample")
            for (uint16_t i = 1; i < TF_SamplesPerPixel && i < 3; ++i)
                std::cout << ' ' << TF_BitsPerSample[i];
        if (name == "XResolution" || name == "YResolution")
            std::cout << '/' << (name[0] == 'X' ? TF_XResolution_frac : TF_YResolution_frac);
        std::cout << '\n';
    }
    // The colour-map fields outlive a directory without a map: only a palette image has one.
    if (TF_PhotometricInterpretation == 3)
        std::cout << "  ColorMap                   " << TF_ColorMapSize << " values\n";
}

// One file, opened, read and closed; false when it could not be.
bool list_file(const char* path)
{
    // The library writes its own messages ("Error opening file ...") on standard output.
    if (tf_open_file(path) != 0)
        return false;
    bool ok = tf_get_file_info() == 0;
    if (ok) {
        std::cout << path << ": " << TF_Num_Ifd << (TF_Num_Ifd == 1 ? " directory" : " directories")
                  << (TF_BYTE_ORDER == 0 ? ", II" : ", MM") << '\n';
        tf_set_defaults();
        ok = tf_read_ifd() == 0;
        if (ok)
            list_fields();
    }
    tf_close_file();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: list_fields FILE...\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i)
        if (!list_file(argv[i]))
            status = 1;
    return status;
}
