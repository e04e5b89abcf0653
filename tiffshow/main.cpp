// tiffshow: asks for a VESA mode, lays out the decorated 256-colour screen, then shows
// the first image of each TIFF file asked for, framed and described, until Escape.
#include "tiffshow/answers.h"
#include "tiffshow/furniture.h"

#include "qel_all/qel_all.h"
#include "qel_all/qel_console.h"
#include "tifflb/tifflb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class reply { ok, bad, end };

// The rest of the line after a reply must be blank; a line that is not is refused whole,
// so none of it is taken as the next answer.
reply finish_line()
{
    bool junk = false;
    for (int c = std::getchar(); c != '\n'; c = std::getchar()) {
        if (c == EOF)
            return junk ? reply::bad : reply::ok;
        if (c != ' ' && c != '\t' && c != '\r')
            junk = true;
    }
    return junk ? reply::bad : reply::ok;
}

void drop_line()
{
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}

template <typename... T>
reply scan(const char* format, int fields, T*... out)
{
    int n = std::scanf(format, out...);
    if (n == EOF)
        return reply::end;
    if (n != fields) {
        drop_line();
        return reply::bad;
    }
    return finish_line();
}

// One whitespace-delimited word of at most 99 characters; a longer one is refused.
reply scan_name(char (&name)[100])
{
    if (std::scanf("%99s", name) != 1)
        return reply::end;
    int c = std::getchar();
    if (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        drop_line();
        return reply::bad;
    }
    if (c != EOF && c != '\n')
        drop_line();
    return reply::ok;
}

const char* const init_errors[] = {
    nullptr,
    "  - Did You Load Correct VESA Driver (TSR) ??\n",
    "  - VESA BIOS Extensions (Driver) Not Loaded !!\n",
    "  - Requested Video Mode Not Supported by this Card!\n",
    "  - Mode Not an SVGA Mode Supported by this Card!\n",
    "  - VESA Driver Not Returning Mode Information!\n",
    "  - Text I/O Not Supported by your VESA BIOS TSR!\n",
};

const char* const BLANK = "                                                   ";  // 51 spaces

bool g_failed = false;  // a file asked for could not be opened or was refused

// The next answer at the file prompt: a file of the command line while one is left.
reply next_name(char (&name)[100], const char*& asked)
{
    asked = answer_file();
    if (!asked) {
        asked = name;
        return scan_name(name);
    }
    answered();
    if (std::strlen(asked) >= sizeof name)
        return reply::bad;
    std::strcpy(name, asked);
    return reply::ok;
}

// The status of an end of the dialogue; a standard output that could not be written
// overrides it, as what a script reads is then cut short.
int finish(int status)
{
    return qel_output_ok("tiffshow") ? status : 2;
}

// Every file of the command line that the dialogue did not come to has its line, however
// the dialogue ended; true if there was one.
bool unreached()
{
    bool any = false;
    for (const char* name; (name = answer_file()); any = true)
        report(name, "not shown: the dialogue ended before it");
    return any;
}

// The end of the dialogue at Escape or the end of the input: every file asked for shown, or
// status 3.
int dialogue_status()
{
    if (unreached())
        g_failed = true;
    return finish(g_failed ? 3 : 0);
}

// A prompt on the prompt line: the 51-character line blanked, then the text, the cursor
// left behind it for the echo of the reply.
void prompt(int16_t row, int16_t col, uint16_t colour, const char* text)
{
    qel_set_text_color(colour);
    qel_set_text_cursor(uint16_t(row), uint16_t(col));
    qel_write_string_alt(BLANK);
    qel_set_text_cursor(uint16_t(row), uint16_t(col));
    qel_write_string_alt(text);
}

// The directory asked for with --page, reached by walking the chain from the first: false,
// with its message on the screen, when the file has fewer. The count is the chain's
// distinct directories, so a chain that loops back has no page beyond them.
bool page_reached()
{
    const uint32_t page = answer_page();
    if (page == 1)
        return true;
    if (page <= TF_Num_Ifd && tf_skip_ifd(uint16_t(page - 1)) == 0)
        return true;
    char text[80];
    std::snprintf(text, sizeof text, "No page %lu: the file has %u image file director%s\n\r",
                  static_cast<unsigned long>(page), unsigned(TF_Num_Ifd), TF_Num_Ifd == 1 ? "y" : "ies");
    qel_write_string_alt(text);
    return false;
}

// Back to the text screen with the banner: the end after Escape or the end of input.
int leave()
{
    qel_set_svga_mode(3);
    tf_about();
    return dialogue_status();
}

constexpr int GO_ON = -1;  // a step's result where the dialogue goes on; else the exit status

// The command line: help, the version and a wrong option end the dialogue before it begins.
int command_line(int argc, char** argv)
{
    switch (answers_read(argc, argv)) {
    case command::help:
        answers_usage(stdout);
        return finish(0);
    case command::version:
        std::printf("tiffshow 1.0 (PERIDOT Graphics Library Extensions 1.0, "
                    "QELTON Graphics Library 1.1b)\n");
        return finish(0);
    case command::wrong:
        answers_usage(stderr);
        return 2;
    case command::dialogue:
        break;
    }
    if (answer_extended())
        tf_set_extended(1);
    return GO_ON;
}

struct mode_choice {
    unsigned long mode = 0;  // wide, so that no longer number wraps into a mode
    int char_height = 0;     // the patch's character height; 0: the mode's own
};

// The character height of the mode-103 patch, until a number is given.
reply ask_char_height(int& height)
{
    std::printf("Welcome to the Trident Bug Patch for Video Mode 103\n");
    for (;;) {
        std::printf("Please enter Character Height in pixels (Try 16): ");
        reply r = scan("%d", 1, &height);
        if (r != reply::bad)
            return r;
        std::printf("Not a number of pixels\n");
    }
}

// The mode, until one is given: from the command line, or typed; mode 666 is the patch's.
reply ask_mode(mode_choice& m)
{
    for (;;) {
        std::printf("\n");
        std::printf("Input VESA standard Video Mode (hex)\n");
        std::printf("(100, 101, 103, or 105): ");
        if (answer_mode(m.mode)) {
            answered();
            break;
        }
        reply r = scan("%lx", 1, &m.mode);
        if (r == reply::end)
            return r;
        if (r == reply::ok && m.mode <= 0xFFFF)
            break;
        std::printf("Not a video mode: give a hexadecimal number such as 101\n");
    }
    if (m.mode != 0x666)
        return reply::ok;
    m.mode = 0x103;
    return ask_char_height(m.char_height);
}

// Into the mode asked for; a mode that cannot be set ends the dialogue with its reasons.
int set_mode(const mode_choice& m)
{
    int result = qel_init(uint16_t(m.mode));
    if (result == 0) {
        if (m.char_height != 0)
            YCharSize = uint8_t(m.char_height);
        return GO_ON;
    }
    std::printf("Error Initializing Requested Video Mode!\n");
    std::string why = "Error Initializing Requested Video Mode!";
    if (result >= 1 && result <= 6) {
        std::printf("%s", init_errors[result]);
        why = init_errors[result] + 4;  // the line without its indent and line end
        why.pop_back();
    }
    std::fflush(stdout);
    std::fprintf(stderr, "tiffshow: mode %lX: %s\n", m.mode, why.c_str());
    unreached();
    return finish(2);
}

// Where the screen's parts go in the mode set.
struct layout {
    int16_t width, height;
    int16_t prompt_row, prompt_col;
    int16_t title_rows = 4;
};

layout lay_out()
{
    layout at;
    at.width = int16_t(XResolution);
    at.height = int16_t(YResolution);
    // YCharResolution x 0.85 and XCharResolution x 0.5 - 17, truncated as the doubles do.
    at.prompt_row = int16_t(17 * YCharResolution / 20 - (YCharResolution % 20 == 0 && YCharResolution ? 1 : 0));
    at.prompt_col = int16_t((int(XCharResolution) - 34) / 2);
    return at;
}

// The fixed decorations, drawn again before each picture: the colour bar, the legend, the
// title, the double red border and the key prompt.
void draw_screen(const layout& at)
{
    const int16_t W = at.width, H = at.height;
    draw_color_bar(int16_t(W / 8), int16_t(91 * H / 100));
    draw_color_legend(int16_t(W - 11 * XCharSize), int16_t(4 * YCharSize));
    draw_title(at.title_rows);
    qel_set_color(TF_Red);
    qel_move_to(0, 0);
    qel_rect(uint16_t(W - 1), uint16_t(H - 1));
    qel_move_to(1, 1);
    qel_rect(uint16_t(W - 2), uint16_t(H - 2));
    qel_write_string(uint16_t(at.prompt_row), uint16_t(at.prompt_col), TF_Yellow,
                     "Press ESC to exit, Any other key to continue ...   ");
}

// The key at the prompt: false at Escape. A file of the command line comes as a key other
// than Escape.
bool ask_key(bool given)
{
    if (given) {
        answered();
        return true;
    }
    return qel_console_key() != 27;
}

// The picture's origin, until one is given, moved below the title and inside the border.
reply ask_origin(const layout& at, bool given, int16_t& x0, int16_t& y0)
{
    for (;;) {
        prompt(at.prompt_row, at.prompt_col, TF_Red, "Input picture origin (x0,y0): ");
        int x = 0, y = 0;
        reply r = reply::ok;
        if (given) {
            answer_origin(x, y);
            answered();
        } else {
            r = scan("%d,%d", 2, &x, &y);
        }
        if (r == reply::ok) {
            x0 = int16_t(int16_t(x) + 5);
            y0 = int16_t(int16_t(y) + 4 * YCharSize + 4);
        }
        if (r != reply::bad)
            return r;
    }
}

// The file, until one opens; a file of the command line that will not open is followed by
// the next one at the same prompt, as a person would type it. `name` is the name as asked.
reply ask_file(const layout& at, char (&filename)[100], const char*& name)
{
    name = filename;
    for (;;) {
        prompt(at.prompt_row, at.prompt_col, TF_Green, "Input full Filename: ");
        reply r = next_name(filename, name);
        if (r == reply::end)
            return r;
        if (r == reply::ok && tf_open_file(filename) != -1)
            return r;
        g_failed = true;
        if (r == reply::bad) {
            qel_write_string_alt("File name too long: at most 99 characters\n\r");
            report(name, "File name too long: at most 99 characters");
        } else {
            report(name, qel_open_error());
        }
    }
}

// The picture at (x0, y0), framed white and black and described beside it.
void draw_picture(const char* name, int16_t x0, int16_t y0)
{
    reason_collect();
    tf_display_image(x0, y0);
    std::string reason = reason_collected();
    if (!tf_display_complete()) {
        report(name, reason.empty() ? "the picture could not be read whole" : reason);
        g_failed = true;
    }
    tf_set_prime_colors();
    auto w = uint16_t(TF_ImageWidth), l = uint16_t(TF_ImageLength);
    qel_set_color(TF_White);
    qel_move_to(uint16_t(x0 - 2), uint16_t(y0 - 2));
    qel_rect(uint16_t(x0 + w + 1), uint16_t(y0 + l + 1));
    qel_set_color(TF_Black);
    qel_move_to(uint16_t(x0 - 1), uint16_t(y0 - 1));
    qel_rect(uint16_t(x0 + w), uint16_t(y0 + l));
    draw_image_info();
}

// The open file's directory decoded and, where it can be, shown; the file closed. A file
// that fails the header check ends the dialogue.
int show_file(const char* name, int16_t x0, int16_t y0)
{
    reason_collect();
    bool header = tf_get_file_info() == 0;
    // The reader refuses a chain without a directory in silence.
    bool none = header && TF_FILE_PTR == 0;
    bool paged = header && page_reached();
    bool decoded = false;
    if (paged) {
        tf_set_defaults();
        decoded = tf_read_ifd() == 0 && tf_check_image() == 0;
    }
    std::string reason = reason_collected();
    if (!decoded) {
        if ((paged || !header) && !answer_extended() && tf_extended_shows())
            reason += " (--extended shows it)";
        report(name, none && paged ? "No image file directory" : reason);
        g_failed = true;
    }
    if (!header) {
        unreached();
        std::printf("Error\n");
        return finish(1);
    }
    if (decoded)
        draw_picture(name, x0, y0);
    tf_close_file();
    return GO_ON;
}

// The dialogue; its result is the exit status.
int dialogue(int argc, char** argv)
{
    if (int status = command_line(argc, argv); status != GO_ON)
        return status;
    mode_choice m;
    if (ask_mode(m) == reply::end) {
        std::printf("\n");
        return dialogue_status();
    }
    if (int status = set_mode(m); status != GO_ON)
        return status;
    qel_set_text_cursor_mode(1);
    const layout at = lay_out();
    load_spectrum_palette();
    tf_set_prime_colors();

    char filename[100];
    for (;;) {
        draw_screen(at);
        const bool given = answers_left();
        if (!ask_key(given))
            return leave();
        int16_t x0 = 0, y0 = 0;
        const char* name = filename;
        if (ask_origin(at, given, x0, y0) == reply::end || ask_file(at, filename, name) == reply::end)
            return leave();
        if (int status = show_file(name, x0, y0); status != GO_ON)
            return status;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    qel_program_start();
    const int status = dialogue(argc, argv);
    // The screen the dialogue ends with is the snapshot at exit; one not written is status 3.
    qel_exit_snapshot();
    return status == 0 && !qel_snapshots_written() ? 3 : status;
}
