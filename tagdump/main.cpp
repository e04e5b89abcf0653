// tagdump: asks for TIFF file names and prints the decoded fields of each file's
// first directory, until a file fails the header check or the input ends.
#include "tifflb/tifflb.h"

#include "qel_all/qel_console.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

namespace {

enum class word { ok, too_long, end };

// The names given as arguments, answered in turn before standard input is read.
char** g_names = nullptr;
int g_name_count = 0;
uint32_t g_page = 1;  // the directory of each file's chain dumped, counted from 1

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
    while (c != EOF && !std::isspace(c))
        c = std::getchar();
    if (c != EOF)
        std::ungetc(c, stdin);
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
                 "Usage: tagdump [--extended] [--page=N] [FILE...]\n"
                 "Prints the fields of each TIFF file's first directory. The FILEs answer the\n"
                 "file name prompt in turn; then the names are read from standard input.\n"
                 "It ends at the end of the input (status 0, or 3 if a file lacked the page),\n"
                 "at a file that fails the header check (status 1), or when standard output\n"
                 "cannot be written (status 2).\n"
                 "  --extended  decode every field the extended reader takes, without refusal\n"
                 "  --page=N    the N-th directory of each file instead (default 1, the first)\n"
                 "  -h, --help  this text\n"
                 "  --version   the version\n"
                 "See tagdump(1).\n");
}

// The end of the program: a status that says the output is whole only when it is.
int finish(int status)
{
    return qel_output_ok("tagdump") ? status : 2;
}

enum class command { dump, help, version, wrong };

// The options; the names are what is left of argv.
command read_options(int argc, char** argv)
{
    enum { EXTENDED = 256, PAGE, VERSION };
    static const option options[] = {
        {"extended", no_argument, nullptr, EXTENDED},
        {"page", required_argument, nullptr, PAGE},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    // getopt names the program by argv[0]: the name every other line of ours carries.
    char* const invoked = argv[0];
    char name[] = "tagdump";
    argv[0] = name;
    command result = command::dump;
    for (int c; result == command::dump && (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        if (c == EXTENDED) {
            tf_set_extended(1);
        } else if (c == PAGE) {
            char* end;
            errno = 0;
            unsigned long n = std::strtoul(optarg, &end, 10);
            if (!std::isdigit(uint8_t(*optarg)) || *end || errno || n < 1 || n > 65536) {
                std::fprintf(stderr, "tagdump: malformed option --page=%s\n", optarg);
                result = command::wrong;
            }
            g_page = uint32_t(n);
        } else if (c == 'h') {
            result = command::help;
        } else if (c == VERSION) {
            result = command::version;
        } else {
            result = command::wrong;  // getopt has said why
        }
    }
    argv[0] = invoked;
    g_names = argv + optind;
    g_name_count = argc - optind;
    return result;
}

// The directory asked for, walked to from the first; false, with the message in the dump
// and a line on standard error, when the file's chain of distinct directories is shorter.
bool page_reached(const char* name)
{
    if (g_page == 1 || (g_page <= TF_Num_Ifd && tf_skip_ifd(uint16_t(g_page - 1)) == 0))
        return true;
    char text[80];
    std::snprintf(text, sizeof text, "No page %lu: the file has %u image file director%s",
                  static_cast<unsigned long>(g_page), unsigned(TF_Num_Ifd), TF_Num_Ifd == 1 ? "y" : "ies");
    std::printf("%s\n", text);
    std::fflush(stdout);
    std::string line = "tagdump: ";
    for (const char* p = name; *p; ++p)
        line += uint8_t(*p) < 0x20 || *p == 0x7F ? '?' : *p;
    std::fprintf(stderr, "%s: %s\n", line.c_str(), text);
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    qel_program_start();
    switch (read_options(argc, argv)) {
    case command::help:
        usage(stdout);
        return finish(0);
    case command::version:
        std::printf("tagdump 1.0 (PERIDOT Graphics Library Extensions 1.0)\n");
        return finish(0);
    case command::wrong:
        usage(stderr);
        return 2;
    case command::dump:
        break;
    }

    bool missing = false;  // a file without the page asked for
    char filename[100];
    for (;;) {
        // Nothing more can reach a full disk: stop rather than read on without end.
        if (!qel_output_ok("tagdump"))
            return 2;
        std::printf("\n");
        std::printf("Input full Filename: ");
        word w = read_name(filename);
        if (w == word::end) {
            std::printf("\n");
            return finish(missing ? 3 : 0);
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
        if (!page_reached(filename)) {
            missing = true;
            tf_close_file();
            continue;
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
