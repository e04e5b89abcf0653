// Every library message goes through the graphics library's text output, at the
// cursor, in TF_White. Each text is written here once; its users name it.
#pragma once
#include "qel_all/qel_all.h"

// Cursor mode 1 and text colour TF_White, before anything is written.
void tf_message_preamble();

// The file.
inline constexpr char TF_MSG_OPEN[] = "Error opening file ";  // then the name and "\n\r"
inline constexpr char TF_MSG_READ[] = "Error - Couldn't Read File\n\r";
inline constexpr char TF_MSG_SHORT[] = "Error - File Shorter Than Expected\n\r";
inline constexpr char TF_MSG_SEEK[] = "Error - Couldn't Seek in File\n\r";
inline constexpr char TF_MSG_TELL[] = "Error - Couldn't Get File Offset\n\r";
inline constexpr char TF_MSG_BAD_FILE[] = "ERROR - Bad TIFF FILE!\n\r";
inline constexpr char TF_MSG_READ_IFD[] = "Error Reading file\n\r";

// Entries of a directory.
inline constexpr char TF_MSG_UNDEFINED_TAG[] = "Undefined Field TAG!\n\r";
inline constexpr char TF_MSG_PROCEED[] = "Will Try To Proceed.\n\r";
inline constexpr char TF_MSG_DEEP_PALETTE[] =
    "ERROR - Greater Than 8 Bit Palette Pixels Not Supported ... For Now!\n\r";
inline constexpr char TF_MSG_SAMPLES[] = "ERROR - Samples Per Pixel > 3 Not Supported ... Yet!\n\r";
inline constexpr char TF_MSG_TRUE_COLOR[] = "ERROR - Only 8x8x8 Bit True Color Pixels Supported!\n\r";
inline constexpr char TF_MSG_COMPRESSION[] = "ERROR - Compressed TIFF data Not Supported ... Yet!\n\r";
inline constexpr char TF_MSG_PHOTOMETRIC[] = "ERROR - This Photometric Interp. Not Supported ... Yet!\n\r";
inline constexpr char TF_MSG_PLANAR[] = "ERROR - This Planar Configuration Not Supported ... Yet!\n\r";
inline constexpr char TF_MSG_PREDICTOR[] = "ERROR - This Predictor Not Supported ... Yet!\n\r";
inline constexpr char TF_MSG_COLOR_MAP[] = "ERROR - Max Color Map Size = 256!\n\r";
inline constexpr char TF_MSG_STRIP_OFFSETS[] = "Problem in TF_STRIPOFFSETS()\n\r";
inline constexpr char TF_MSG_STRIP_BYTE_COUNTS[] = "Problem in TF_STRIPBYTECOUNTS()\n\r";
inline constexpr char TF_MSG_STRIPS[] = "Currently Only Support up to 1024 Strips!\n\r";
inline constexpr char TF_MSG_NO_OFFSETS[] = "ERROR - Image Without StripOffsets Not Supported!\n\r";
