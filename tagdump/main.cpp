// tagdump: asks for TIFF file names and prints the decoded fields of each file's
// first directory, until a file fails the header check or the input ends.
#include "tifflb/tifflb.h"

#include "bios/bios.h"
#include "host/host.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

enum class word { ok, too_long, end };

// The names given as arguments, answered in turn before standard input is read.
char** g_names = nullptr;
int g_name_count = 0;

// One whitespace-delimited word of at most 99 characters. A longer word is read to its
// end and refused, so none of it is taken as the next answer. A name given as an
// argument is taken whole.
word read_name(char (&name)[100])
{
    if (g_name_count > 0) {
        const char* given = *g_names++;
        --g_name_count;
        if (std::strlen(given) >= sizeof name)
            return word::too_long;
        std::strcpy(name, given);
        return word::ok;
    }
    if (std::scanf("%99s", name) != 1)
        return word::end;
    int c = std::getchar();
    if (c == EOF || std::isspace(c)) {
        if (c != EOF)
            std::ungetc(c, stdin);
        return word::ok;
    }
    std::scanf("%*s");
    return word::too_long;
}

long ld(uint32_t v)
{
    return long(int32_t(v));
}

int d(uint16_t v)
{
    return int(int16_t(v));
}

void print_fields()
{
    std::printf("Number of IFDs = %d\n", d(TF_Num_Ifd));
    std::printf("TF_NewSubfileType            = %ld \n", ld(TF_NewSubfileType));
    std::printf("TF_ImageWidth                = %ld \n", ld(TF_ImageWidth));
    std::printf("TF_ImageLength               = %ld \n", ld(TF_ImageLength));
    std::printf("TF_BitsPerSample[0]          = %d  \n", d(TF_BitsPerSample[0]));
    std::printf("TF_BitsPerSample[1]          = %d  \n", d(TF_BitsPerSample[1]));
    std::printf("TF_BitsPerSample[2]          = %d  \n", d(TF_BitsPerSample[2]));
    std::printf("TF_Compression               = %d  \n", d(TF_Compression));
    std::printf("TF_PhotometricInterpretation = %d  \n", d(TF_PhotometricInterpretation));
    std::printf("TF_SamplesPerPixel           = %d  \n", d(TF_SamplesPerPixel));
    std::printf("TF_RowsPerStrip              = %ld \n", ld(TF_RowsPerStrip));
    std::printf("TF_XResolution_int           = %ld \n", ld(TF_XResolution_int));
    std::printf("TF_XResolution_frac          = %ld \n", ld(TF_XResolution_frac));
    std::printf("TF_YResolution_int           = %ld \n", ld(TF_YResolution_int));
    std::printf("TF_YResolution_frac          = %ld \n", ld(TF_YResolution_frac));
    std::printf("TF_PlanarConfiguration       = %d  \n", d(TF_PlanarConfiguration));
    std::printf("TF_ResolutionUnit            = %d  \n", d(TF_ResolutionUnit));
    std::printf("TF_Predictor                 = %d  \n", d(TF_Predictor));
}

void usage(FILE* to)
{
    std::fprintf(to,
                 "Usage: tagdump [FILE...]\n"
                 "Prints the fields of each TIFF file's first directory. The FILEs answer the\n"
                 "file name prompt in turn; then the names are read from standard input.\n"
                 "It ends at the end of the input (status 0), at a file that fails the header\n"
                 "check (status 1), or when standard output cannot be written (status 2).\n"
                 "  --help     this text\n"
                 "  --version  the version\n"
                 "See tagdump(1).\n");
}

// The end of the program: a status that says the output is whole only when it is.
int finish(int status)
{
    return bios_output_ok("tagdump") ? status : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    host_program_start();
    int first = 1;
    for (; first < argc && argv[first][0] == '-' && argv[first][1]; ++first) {
        if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
        if (std::strcmp(argv[first], "--help") == 0) {
            usage(stdout);
            return finish(0);
        }
        if (std::strcmp(argv[first], "--version") == 0) {
            std::printf("tagdump 1.0 (PERIDOT Graphics Library Extensions 1.0)\n");
            return finish(0);
        }
        std::fprintf(stderr, "tagdump: unknown option %s\n", argv[first]);
        usage(stderr);
        return 2;
    }
    g_names = argv + first;
    g_name_count = argc - first;

    char filename[100];
    for (;;) {
        // Nothing more can reach a full disk: stop rather than read on without end.
        if (!bios_output_ok("tagdump"))
            return 2;
        std::printf("\n");
        std::printf("Input full Filename: ");
        word w = read_name(filename);
        if (w == word::end) {
            std::printf("\n");
            return finish(0);
        }
        if (w == word::too_long) {
            std::printf("File name too long: at most 99 characters\n");
            continue;
        }
        tf_open_file(filename);
        if (tf_get_file_info() == 1) {
            std::printf("Error\n");
            return finish(1);
        }
        tf_set_defaults();
        tf_read_ifd();
        if (TF_FILE_PTR == 0)
            std::printf("No more IFDs to read!\n");
        print_fields();
        std::printf("\n");
        tf_close_file();
    }
}
