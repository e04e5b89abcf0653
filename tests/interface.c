/* The libraries' whole interface seen from C: every function and every global of the two
 * headers, referenced so that the link fails if any of them lacks C linkage. Built as C99,
 * as C11 and (interface_cxx.cpp) as C++20 with every warning an error. */
#include "qel_all/qel_all.h"
#include "tifflb/tifflb.h"

/* Two tables hold the address of each listed function and global, a third holds the flag values,
   and main reads the first entry of each so that all three are in use. Nothing is called through
   the tables and no global is read or written: the check is done once the program has compiled and
   linked. The functions have differing signatures, so each is cast to this one pointer type, which
   C and C++ both allow as long as the pointer is cast back before any call. */
typedef void (*interface_function)(void);

/* The list is kept by hand, so a function added to either header is checked only once it is
   entered here. The casts hide a changed signature: a new parameter would still compile, while a
   renamed or removed function would not. */
const interface_function interface_functions[] = {
    (interface_function)qel_set_text_color, (interface_function)sub_08,
    (interface_function)qel_set_text_cursor_mode, (interface_function)qel_set_text_cursor,
    (interface_function)qel_write_char, (interface_function)qel_write_string,
    (interface_function)qel_write_string_alt, (interface_function)qel_set_text_tap,
    (interface_function)qel_init, (interface_function)qel_set_svga_mode,
    (interface_function)qel_get_svga_mode, (interface_function)sub_01,
    (interface_function)sub_02, (interface_function)sub_03, (interface_function)sub_04,
    (interface_function)sub_05, (interface_function)sub_06, (interface_function)sub_07,
    (interface_function)qel_set_display_start, (interface_function)qel_get_display_start,
    (interface_function)qel_read_color_register, (interface_function)qel_write_color_register,
    (interface_function)qel_read_color_block, (interface_function)qel_write_color_block,
    (interface_function)qel_about, (interface_function)qel_set_color,
    (interface_function)qel_move_to, (interface_function)qel_set_pixel,
    (interface_function)qel_raster_line, (interface_function)qel_raster_line_x,
    (interface_function)qel_raster_line_xx, (interface_function)qel_line_to,
    (interface_function)qel_line_to_x, (interface_function)qel_h_line,
    (interface_function)qel_h_line_x, (interface_function)qel_v_line,
    (interface_function)qel_v_line_x, (interface_function)qel_rect,
    (interface_function)qel_rect_fill, (interface_function)qel_rect_fill_x,
    (interface_function)tf_open_file, (interface_function)tf_get_file_info,
    (interface_function)tf_set_defaults, (interface_function)tf_skip_ifd,
    (interface_function)tf_close_file, (interface_function)tf_read_ifd,
    (interface_function)tf_sub_02, (interface_function)tf_sub_03, (interface_function)tf_sub_25,
    (interface_function)tf_sub_26, (interface_function)tf_sub_27, (interface_function)tf_sub_28,
    (interface_function)tf_sub_29, (interface_function)tf_sub_08, (interface_function)tf_sub_09,
    (interface_function)tf_sub_10, (interface_function)tf_sub_11, (interface_function)tf_sub_12,
    (interface_function)tf_sub_13, (interface_function)tf_sub_14, (interface_function)tf_sub_15,
    (interface_function)tf_sub_16, (interface_function)tf_sub_17, (interface_function)tf_sub_18,
    (interface_function)tf_sub_19, (interface_function)tf_sub_20, (interface_function)tf_sub_21,
    (interface_function)tf_sub_22, (interface_function)tf_sub_23, (interface_function)tf_sub_24,
    (interface_function)tf_default_byte_counts, (interface_function)tf_check_image,
    (interface_function)tf_display_image, (interface_function)tf_sub_04,
    (interface_function)tf_sub_05, (interface_function)tf_sub_06, (interface_function)tf_sub_07,
    (interface_function)tf_set_prime_colors, (interface_function)tf_about,
};

/* Globals have a table of their own because standard C does not convert a function pointer to a
   void pointer. With const volatile on the pointed-to type, the address of an object of any type
   converts without a cast, even if it is declared const or volatile. */
const volatile void* const interface_globals[] = {
    &TEXT_COLOR, &TEXT_PAGE, &TEXT_CURSOR, &No_Text_Support, &ModeAttributes, &WinAAttributes,
    &WinBAttributes, &WinGranularity, &WinSize, &WinASegment, &WinBSegment, &WinFuncPtr,
    &BytesPerScanLine, &XResolution, &YResolution, &XCharSize, &YCharSize, &NumberOfPlanes,
    &BitsPerPixel, &NumberOfBanks, &MemoryModel, &BankSize, &NumberOfImagePages,
    &XCharResolution, &YCharResolution, &WinBytes, &ReadWin, &ReadWinBaseAddr, &WriteWin,
    &WriteWinBaseAddr, &X_NOW, &Y_NOW, &COLOR, &TF_FILE_HANDLE, &TF_BYTE_ORDER, &TF_FILE_PTR,
    &TF_Num_Ifd, &TF_NewSubfileType, &TF_ImageWidth, &TF_ImageLength, &TF_BitsPerSample,
    &TF_Compression, &TF_PhotometricInterpretation, &TF_SamplesPerPixel, &TF_RowsPerStrip,
    &TF_StripOffsets, &TF_StripByteCounts, &TF_XResolution_int, &TF_XResolution_frac,
    &TF_YResolution_int, &TF_YResolution_frac, &TF_PlanarConfiguration, &TF_ResolutionUnit,
    &TF_Predictor, &TF_ColorMapOffset, &TF_ColorMapSize, &TF_Black, &TF_Red, &TF_Orange,
    &TF_Yellow, &TF_Green, &TF_Aqua, &TF_Blue, &TF_Violet, &TF_White,
};

/* In C a file-scope initializer must be constant, so this also checks that the flags are constant
   expressions. As C++, a negative constant would be rejected here as a narrowing conversion to
   unsigned. */
const unsigned interface_flags[] = {QEL_KEEP_MODE, QEL_NO_TEXT_OK, QEL_REPORT};

/* Exits with 0 when all three first entries are nonzero, otherwise with 1. The addresses cannot be
   null once linked, so the result rests on QEL_KEEP_MODE being nonzero; a zero flag placed first
   would make the run fail. */
int main(void)
{
    return interface_functions[0] == 0 || interface_globals[0] == 0 || interface_flags[0] == 0;
}
