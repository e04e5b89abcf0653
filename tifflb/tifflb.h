// PERIDOT Graphics Library Extensions: the TIFF reader. One open file at a time; every
// field of its first directory lands in the TF_ globals below.
#ifndef TIFFLB_TIFFLB_H
#define TIFFLB_TIFFLB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// File state.
extern int16_t TF_FILE_HANDLE;   // -1 after a failed open
extern int16_t TF_BYTE_ORDER;    // 0 "II", 1 "MM"
extern uint32_t TF_FILE_PTR;     // offset of the next directory; 0 = none left
extern uint16_t TF_Num_Ifd;      // directories in the chain

// The field record of one directory.
extern uint32_t TF_NewSubfileType;
extern uint32_t TF_ImageWidth;
extern uint32_t TF_ImageLength;
extern uint16_t TF_BitsPerSample[3];
extern uint16_t TF_Compression;
extern uint16_t TF_PhotometricInterpretation;
extern uint16_t TF_SamplesPerPixel;
extern uint32_t TF_RowsPerStrip;
extern uint32_t TF_StripOffsets[1024];
extern uint32_t TF_StripByteCounts[1024];
extern uint32_t TF_XResolution_int;
extern uint32_t TF_XResolution_frac;
extern uint32_t TF_YResolution_int;
extern uint32_t TF_YResolution_frac;
extern uint16_t TF_PlanarConfiguration;
extern uint16_t TF_ResolutionUnit;
extern uint16_t TF_Predictor;
extern uint32_t TF_ColorMapOffset;
extern uint32_t TF_ColorMapSize;   // 16-bit colour-map values

// Prime colour indices, picked from the palette.
extern uint16_t TF_Black, TF_Red, TF_Orange, TF_Yellow, TF_Green, TF_Aqua, TF_Blue, TF_Violet,
    TF_White;

// The file and its directory chain.
int tf_open_file(const char* filename);  // 0, or -1
int tf_get_file_info(void);              // 0, or 1
void tf_set_defaults(void);
int tf_skip_ifd(uint16_t n);             // 0, or 1 if the chain ended first
void tf_close_file(void);
int tf_read_ifd(void);                   // 0, or 1

// Helpers: read, seek and tell write their own failure messages.
uint32_t tf_sub_02(uint32_t offset);     // a directory's link, or 1 on failure
int tf_sub_03(void);                     // decodes the entry at the file position
int32_t tf_sub_25(int16_t handle, void* buffer, uint16_t n);
int32_t tf_sub_26(int16_t handle, uint32_t offset, int origin);
int32_t tf_sub_27(int16_t handle);
uint32_t tf_sub_28(const void* buffer, uint32_t offset);
uint16_t tf_sub_29(const void* buffer, uint32_t offset);

// Entry handlers: (type, count, value, size) -> 0 accepted, 1 refused.
int tf_sub_08(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_09(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_10(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_11(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_12(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_13(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_14(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_15(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_16(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_17(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_18(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_19(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_20(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_21(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_22(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_23(uint16_t type, uint32_t count, uint32_t value, uint32_t size);
int tf_sub_24(uint16_t type, uint32_t count, uint32_t value, uint32_t size);

// The default strip byte counts from the geometry decoded so far.
void tf_default_byte_counts(void);

// The display half: the first image drawn at (x0, y0) of the 256-colour screen.
int tf_check_image(void);  // 0 when the directory decoded can be drawn; 1, with its message, if not
void tf_display_image(int16_t x0, int16_t y0);
void tf_sub_04(uint8_t* row, uint16_t row_size);  // a row of file data into palette indices
void tf_sub_05(void);                               // grey ramp
void tf_sub_06(void);                               // the file's colour map
void tf_sub_07(void);                               // 3-3-2 palette for RGB

// The extended mode, off by default: every TIFF libtiff reads, decoded as libtiff decodes it
// and drawn in the forms above. Set before tf_read_ifd.
void tf_set_extended(int on);
// 1 when the directory tf_read_ifd just refused in the faithful mode would be shown in the
// extended mode.
int tf_extended_shows(void);
// 1 when the last tf_display_image drew its whole picture; 0 when part of it could not be
// read or decoded (its rows shown as index 0).
int tf_display_complete(void);

// Prime colours from the palette now loaded, and the banner.
void tf_set_prime_colors(void);
void tf_about(void);

#ifdef __cplusplus
}
#endif

#endif
