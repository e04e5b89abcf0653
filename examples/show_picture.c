/* show_picture: a first program on the two libraries. It sets VESA mode 101h (640 x 480,
 * 256 colours), shows the first image of a TIFF file with its top left corner at an origin,
 * frames it, and draws a border, a title, a colour legend and a fan of lines in the nine
 * prime colours that the TIFF library picks from the picture's palette.
 *
 *   show_picture FILE [X0 Y0]
 *
 * It ends in the graphics mode, so with QEL_SNAPSHOT_DIR set the screen is kept as a PNG
 * file, taken at the end of main. Exit status: 0 shown, 1 the file cannot be read or shown,
 * 2 no mode 101h, 3 shown but not whole (its pixel data cut short) or a snapshot could not
 * be written. */
#include <qel_all/qel_all.h>
#include <tifflb/tifflb.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MODE 0x101

/* Reads the file's first directory and draws its image at (x0, y0): 0 when it was shown,
 * 3 when drawn but not whole, with a line on standard error. */
static int show(const char* file, int16_t x0, int16_t y0)
{
    int status = 1;
    if (tf_open_file(file) != 0)
        return 1;
    if (tf_get_file_info() == 0) {
        tf_set_defaults();
        if (tf_read_ifd() == 0) {
            tf_display_image(x0, y0);
            status = 0;
            /* The library draws what it can read and marks a picture it could not read whole. */
            if (!tf_display_complete()) {
                fprintf(stderr, "show_picture: %s: not shown whole: its pixel data could not all be read\n", file);
                status = 3;
            }
        }
    }
    tf_close_file();
    return status;
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: show_picture FILE [X0 Y0]\n");
        return 2;
    }
    int x0 = argc == 4 ? atoi(argv[2]) : 24;
    int y0 = argc == 4 ? atoi(argv[3]) : 40;
    if (x0 < 1 || x0 > 600 || y0 < 1 || y0 > 440) {
        fprintf(stderr, "show_picture: the origin must lie between 1,1 and 600,440\n");
        return 2;
    }

    int16_t failure = qel_init(MODE);
    if (failure != 0) {
        fprintf(stderr, "show_picture: mode %Xh cannot be set (failure %d)\n", MODE, failure);
        return 2;
    }
    int status = show(argv[1], (int16_t)x0, (int16_t)y0);

    /* The picture brought its own palette: pick the named colours from it. */
    tf_set_prime_colors();
    uint16_t right = (uint16_t)(XResolution - 1), bottom = (uint16_t)(YResolution - 1);

    qel_set_color(TF_Blue);
    qel_move_to(0, 0);
    qel_rect(right, bottom);
    qel_write_string(0, 2, TF_Yellow, "show_picture");
    const char* slash = strrchr(argv[1], '/');
    qel_write_string(0, 16, TF_White, slash ? slash + 1 : argv[1]);

    if (status != 1) {
        char caption[48];
        snprintf(caption, sizeof caption, "%lu x %lu", (unsigned long)TF_ImageWidth,
                 (unsigned long)TF_ImageLength);
        qel_set_color(TF_Red);
        qel_move_to((uint16_t)(x0 - 1), (uint16_t)(y0 - 1));
        qel_rect((uint16_t)(x0 + (int)TF_ImageWidth), (uint16_t)(y0 + (int)TF_ImageLength));
        qel_write_string((uint16_t)(YCharResolution - 2), 2, TF_White, caption);
    }

    /* The legend: one filled square per prime colour, and a line from the corner to each. */
    const uint16_t primes[9] = {TF_Black, TF_Red,  TF_Orange, TF_Yellow, TF_Green,
                                TF_Aqua,  TF_Blue, TF_Violet, TF_White};
    for (uint16_t i = 0; i < 9; ++i) {
        uint16_t x = (uint16_t)(right - 20 - 24 * (8 - i));
        qel_set_color(primes[i]);
        qel_move_to(x, 4);
        qel_rect_fill((uint16_t)(x + 15), 11);
        qel_move_to(right - 1, bottom - 1);
        qel_line_to((uint16_t)(right - 200), (uint16_t)(bottom - 20 - 16 * i));
    }

    /* The screen's snapshot, taken here rather than at exit, so that one that could not be
       written (named on standard error by the library) can still change the status. */
    qel_exit_snapshot();
    if (status == 0 && !qel_snapshots_written())
        status = 3;
    return status;
}
