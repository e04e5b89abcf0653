// The graphics state: the mode as qel_init described it, and the drawing state.
#include "qel_all/qel_all.h"

// Defines the globals that the drawing and window code share; having static storage and no
// initialisers, they all start at zero.
uint16_t ModeAttributes;
uint8_t WinAAttributes;
uint8_t WinBAttributes;
uint16_t WinGranularity;
uint16_t WinSize;
uint16_t WinASegment;
uint16_t WinBSegment;
uint32_t WinFuncPtr;
uint16_t BytesPerScanLine;

uint16_t XResolution;
uint16_t YResolution;
uint8_t XCharSize;
uint8_t YCharSize;
uint8_t NumberOfPlanes;
uint8_t BitsPerPixel;
uint8_t NumberOfBanks;
uint8_t MemoryModel;
uint8_t BankSize;
uint8_t NumberOfImagePages;

uint16_t XCharResolution;
uint16_t YCharResolution;
// While this is 0, window_usable() is false and the drawing operations store nothing.
uint32_t WinBytes;
uint16_t ReadWin;
uint32_t ReadWinBaseAddr;
uint16_t WriteWin;
uint32_t WriteWinBaseAddr;

uint16_t X_NOW;
uint16_t Y_NOW;
uint8_t COLOR;
