// The BIOS font of the graphics modes: the PC ROM fonts (VGA 8 x 16, EGA 8 x 14, CGA 8 x 8)
// from the tables font_gen wrote at build time, chosen by the cell height.
#include "bios/video.h"

const font_face& font_for(uint8_t cell_h)
{
    return font_tables[cell_h >= 16 ? 2 : cell_h >= 14 ? 1 : 0];
}
