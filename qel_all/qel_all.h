// QELTON Graphics Library: VESA mode setup and graphics state, text output through the
// video BIOS, DAC colour registers.
#ifndef QEL_ALL_QEL_ALL_H
#define QEL_ALL_QEL_ALL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Text state.
extern uint8_t TEXT_COLOR;         // colour of qel_write_char and qel_write_string_alt
extern uint8_t TEXT_PAGE;          // BIOS display page of every text operation
extern uint8_t TEXT_CURSOR;        // BIOS string write mode: 1 moves the cursor past the string
extern uint16_t No_Text_Support;   // not 0: cursor and text operations do nothing

void qel_set_text_color(uint16_t colour);
void sub_08(uint16_t page);
void qel_set_text_cursor_mode(uint16_t mode);
void qel_set_text_cursor(uint16_t row, uint16_t col);
void qel_write_char(uint16_t row, uint16_t col, uint16_t ch);
void qel_write_string(uint16_t row, uint16_t col, uint16_t colour, const char* text);
void qel_write_string_alt(const char* text);
// Hands tap every text that qel_write_string_alt is given, silent modes included, until
// it is set to 0: how a program learns which messages the libraries wrote for it.
typedef void (*qel_text_tap)(const char* text, void* ctx);
void qel_set_text_tap(qel_text_tap tap, void* ctx);

// Mode information as qel_init copies it from VBE 4F01h.
extern uint16_t ModeAttributes;    // bit 1: extended fields given; bit 2: BIOS text output
extern uint8_t WinAAttributes;     // bit 0 exists, bit 1 readable, bit 2 writable
extern uint8_t WinBAttributes;
extern uint16_t WinGranularity;    // KB
extern uint16_t WinSize;           // KB
extern uint16_t WinASegment;
extern uint16_t WinBSegment;
extern uint32_t WinFuncPtr;        // far address; never called
extern uint16_t BytesPerScanLine;

// Extended mode information, or the mode-105h defaults when the BIOS omits it.
extern uint16_t XResolution;
extern uint16_t YResolution;
extern uint8_t XCharSize;
extern uint8_t YCharSize;
extern uint8_t NumberOfPlanes;
extern uint8_t BitsPerPixel;
extern uint8_t NumberOfBanks;
extern uint8_t MemoryModel;
extern uint8_t BankSize;
extern uint8_t NumberOfImagePages;

// Derived by qel_init.
extern uint16_t XCharResolution;   // text columns
extern uint16_t YCharResolution;   // text rows
extern uint32_t WinBytes;          // window size in bytes
extern uint16_t ReadWin;           // 0 = window A, 1 = window B
extern uint32_t ReadWinBaseAddr;   // far address of the read window's first byte
extern uint16_t WriteWin;
extern uint32_t WriteWinBaseAddr;

// Drawing state.
extern uint16_t X_NOW;
extern uint16_t Y_NOW;
extern uint8_t COLOR;

// Flags carried in the top bits of qel_init's mode argument.
#define QEL_KEEP_MODE 0x1000    /* fill the state, leave the display alone */
#define QEL_NO_TEXT_OK 0x2000   /* accept a mode without BIOS text output */
#define QEL_REPORT 0x8000       /* print the adapter and mode report */

// Sets up a VESA mode and the graphics state; 0, or a failure code 1 to 6.
int16_t qel_init(uint16_t mode);

// VBE wrappers: one call each, returning the status byte AH (1 is failure).
int16_t qel_set_svga_mode(uint16_t mode);
int16_t qel_get_svga_mode(uint16_t* mode);
int16_t sub_01(uint8_t* block);                 // 4F00h controller information, 256 bytes
int16_t sub_02(uint16_t mode, uint8_t* block);  // 4F01h mode information, 256 bytes
int16_t sub_03(uint16_t* size);                 // 4F04h size of the complete state, in bytes
int16_t sub_04(void* buffer);                   // 4F04h save the complete state
int16_t sub_05(void* buffer);                   // 4F04h restore it
int16_t sub_06(uint16_t window, uint16_t bank); // 4F05h window to the start of a bank
int16_t sub_07(uint16_t window, uint16_t* position);
int16_t qel_set_display_start(uint16_t pixel, uint16_t line);
int16_t qel_get_display_start(uint16_t* pixel, uint16_t* line);

// DAC colour registers: components 0 to 63, tables of red, green, blue bytes.
void qel_read_color_register(uint16_t index, uint8_t* red, uint8_t* green, uint8_t* blue);
void qel_write_color_register(uint16_t index, uint16_t red, uint16_t green, uint16_t blue);
void qel_read_color_block(uint16_t first, uint16_t count, uint8_t* table);
void qel_write_color_block(uint16_t first, uint16_t count, const uint8_t* table);

// The library's framed banner.
void qel_about(void);

// Snapshots (QEL_SNAPSHOT_DIR). One that cannot be written is named on standard error and
// the program goes on; the library never changes the program's exit status, so a program
// that reports it asks these. qel_exit_snapshot takes now the snapshot a program in a
// graphics mode gets at exit (none is then taken at exit, unless a graphics mode is set
// again): nonzero when it was written or none was due. qel_snapshots_written: nonzero
// when every snapshot so far was written.
int qel_exit_snapshot(void);
int qel_snapshots_written(void);

// Drawing: colour and position, pixels and raster lines of palette indices.
void qel_set_color(uint16_t colour);
void qel_move_to(uint16_t x, uint16_t y);
void qel_set_pixel(uint16_t x, uint16_t y);
void qel_raster_line(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row);
// Fixed geometry: 1024-byte scan lines, 64 KB banks, the window at A000h.
void qel_raster_line_x(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row);
void qel_raster_line_xx(uint16_t x0, uint16_t x1, uint16_t y, const uint8_t* row);

// Lines from the current position to (x, y), both ends included, in COLOR; (x, y) becomes
// the current position. The _x variants are for modes whose scan lines never straddle a bank.
void qel_line_to(uint16_t x, uint16_t y);
void qel_line_to_x(uint16_t x, uint16_t y);

// Axis-parallel lines in COLOR, the fixed coordinate first; the current position stays.
void qel_h_line(uint16_t y, uint16_t x0, uint16_t x1);
void qel_h_line_x(uint16_t y, uint16_t x0, uint16_t x1);
void qel_v_line(uint16_t x, uint16_t y0, uint16_t y1);
void qel_v_line_x(uint16_t x, uint16_t y0, uint16_t y1);

// Rectangles between the current position and the corner (x, y), which becomes the
// current position: the one-pixel outline, and the filled area.
void qel_rect(uint16_t x, uint16_t y);
void qel_rect_fill(uint16_t x, uint16_t y);
void qel_rect_fill_x(uint16_t x, uint16_t y);

#ifdef __cplusplus
}
#endif

#endif
