// The viewer's command line, tiffshow [--mode=HEX] [--origin=X,Y] [--extended] [--page=N]
// [FILE...]: the mode, the origins and the files the answers that would otherwise be typed,
// the reader's switches for every file; and the lines on standard error that tell a script
// which files were not shown, and why.
#include "tiffshow/answers.h"

#include "qel_all/qel_all.h"
#include "qel_all/qel_console.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace {

struct given_answers {
    bool mode = false;
    unsigned long mode_number = 0;
    int x = 0, y = 0;
    bool extended = false;
    uint32_t page = 1;
    char** files = nullptr;
    int file_count = 0;
};

given_answers g_given;
std::string g_said;  // what the libraries wrote for the file being read

// A hexadecimal mode number of at most 16 bits, as the mode prompt takes it.
bool parse_mode(const char* text, unsigned long& mode)
{
    if (!std::isxdigit(uint8_t(*text)))
        return false;
    char* end;
    errno = 0;
    mode = std::strtoul(text, &end, 16);
    return *end == 0 && errno == 0 && mode <= 0xFFFF;
}

bool parse_int(const char* text, char stop, int& v, const char*& end)
{
    bool sign = *text == '-' || *text == '+';
    if (!std::isdigit(uint8_t(text[sign ? 1 : 0])))
        return false;
    char* e;
    errno = 0;
    long n = std::strtol(text, &e, 10);
    if (errno != 0 || n < INT_MIN || n > INT_MAX || *e != stop)
        return false;
    v = int(n);
    end = e;
    return true;
}

// A directory of the chain, counted from 1; tf_skip_ifd steps at most 65535 of them.
bool parse_page(const char* text, uint32_t& page)
{
    int n = 0;
    const char* end;
    if (*text == '-' || *text == '+' || !parse_int(text, 0, n, end) || n < 1 || n > 65536)
        return false;
    page = uint32_t(n);
    return true;
}

// Two integers "X,Y", as the origin prompt takes them.
bool parse_origin(const char* text, int& x, int& y)
{
    const char* end;
    return parse_int(text, ',', x, end) && parse_int(end + 1, 0, y, end);
}

void collect(const char* text, void*)
{
    g_said += text;
}

}  // namespace

command answers_read(int argc, char** argv)
{
    enum { MODE = 256, ORIGIN, EXTENDED, PAGE, VERSION };
    static const option options[] = {
        {"mode", required_argument, nullptr, MODE},
        {"origin", required_argument, nullptr, ORIGIN},
        {"extended", no_argument, nullptr, EXTENDED},
        {"page", required_argument, nullptr, PAGE},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    // getopt names the program by argv[0]: the name every other line of ours carries.
    char* const invoked = argv[0];
    char name[] = "tiffshow";
    argv[0] = name;
    command result = command::dialogue;
    for (int c; result == command::dialogue && (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
        const char* spelled = nullptr;
        switch (c) {
        case MODE:
            if (parse_mode(optarg, g_given.mode_number))
                g_given.mode = true;
            else
                spelled = "--mode=";
            break;
        case ORIGIN:
            if (!parse_origin(optarg, g_given.x, g_given.y))
                spelled = "--origin=";
            break;
        case PAGE:
            if (!parse_page(optarg, g_given.page))
                spelled = "--page=";
            break;
        case EXTENDED:
            g_given.extended = true;
            break;
        case 'h':
            result = command::help;
            break;
        case VERSION:
            result = command::version;
            break;
        default:
            result = command::wrong;  // getopt has said why
            break;
        }
        if (spelled) {
            std::fprintf(stderr, "tiffshow: malformed option %s%s\n", spelled, optarg);
            result = command::wrong;
        }
    }
    argv[0] = invoked;
    g_given.files = argv + optind;
    g_given.file_count = argc - optind;
    return result;
}

void answers_usage(FILE* to)
{
    std::fprintf(to,
                 "Usage: tiffshow [--mode=HEX] [--origin=X,Y] [--extended] [--page=N] [FILE...]\n"
                 "Shows the first image of baseline TIFF files on a 256-colour SVGA screen.\n"
                 "It asks for a VESA mode (hex, e.g. 101 or 105), then, at each \"Press ESC\"\n"
                 "prompt, for a picture origin (x0,y0) and a file name; Escape ends it.\n"
                 "The options and FILEs are answers typed in advance:\n"
                 "  --mode=HEX     the answer to the mode prompt\n"
                 "  --origin=X,Y   the origin typed before each FILE (default 0,0)\n"
                 "  FILE...        shown in turn, then the dialogue goes on at the console\n"
                 "  --extended     also compressed, tiled, planar, deep, CMYK and YCbCr files\n"
                 "  --page=N       the N-th image of each file (default 1, the first)\n"
                 "  -h, --help, --version\n"
                 "The screen opens in a window, in the terminal (QEL_DISPLAY=terminal),\n"
                 "or headless with QEL_DISPLAY=none;\n"
                 "QEL_SNAPSHOT_DIR=DIR saves each screen as a PNG. In the window F11 toggles\n"
                 "fullscreen and F12 saves a snapshot. Exit status: 0 every file shown, 1 a\n"
                 "file not TIFF, 2 no mode, a wrong setting, no display or unreadable input,\n"
                 "3 a file not shown whole or a snapshot not written, 128+N ended by signal N.\n"
                 "See tiffshow(1).\n");
}

bool answer_extended()
{
    return g_given.extended;
}

uint32_t answer_page()
{
    return g_given.page;
}

bool answer_mode(unsigned long& mode)
{
    if (!g_given.mode)
        return false;
    g_given.mode = false;
    mode = g_given.mode_number;
    return true;
}

bool answers_left()
{
    return g_given.file_count > 0 && !qel_console_closed();
}

void answer_origin(int& x, int& y)
{
    x = g_given.x;
    y = g_given.y;
}

const char* answer_file()
{
    if (g_given.file_count == 0)
        return nullptr;
    --g_given.file_count;
    return *g_given.files++;
}

void answered()
{
    qel_console_wait(1);
}

// Control bytes of the name are shown as '?', so that none reaches the terminal.
void report(const char* name, const std::string& reason)
{
    std::fflush(stdout);
    std::string line = "tiffshow: ";
    for (const char* p = name; *p; ++p)
        line += uint8_t(*p) < 0x20 || *p == 0x7F ? '?' : *p;
    line += ": " + reason + "\n";
    std::fputs(line.c_str(), stderr);
}

void reason_collect()
{
    g_said.clear();
    qel_set_text_tap(collect, nullptr);
}

// One message a line, the lines joined by a space. A helper and its caller may both report
// one failure in the same words: a message that repeats the one before it is taken once.
std::string reason_collected()
{
    qel_set_text_tap(nullptr, nullptr);
    std::string out, last, line;
    auto take = [&] {
        if (!line.empty() && line != last) {
            out += out.empty() ? "" : " ";
            out += line;
            last = line;
        }
        line.clear();
    };
    for (char c : g_said) {
        if (c == '\n' || c == '\r')
            take();
        else
            line += c;
    }
    take();
    return out;
}
