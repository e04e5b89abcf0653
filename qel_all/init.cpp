// qel_init: checks the VESA BIOS Extensions (4F00h), looks the mode up in the adapter's
// mode list, copies its description (4F01h) into the graphics state, chooses the read and
// write windows, sets the mode (4F02h) and can print a report of adapter and mode.
#include "qel_all/qel_all.h"

#include "bios/bios.h"

#include <cstdio>
#include <initializer_list>

namespace {

uint16_t get16(const uint8_t* b, int at)
{
    // Low byte first, as the BIOS stores it: 00h, 04h gives 0400h, or 1024. Working by bytes needs
    // no alignment.
    return uint16_t(b[at] | b[at + 1] << 8);
}

uint32_t get32(const uint8_t* b, int at)
{
    return uint32_t(get16(b, at)) | uint32_t(get16(b, at + 2)) << 16;
}

// A "%d" field of a 16-bit value, as the 16-bit machine printed it.
int d(uint16_t v)
{
    // Values from 8000h up come out negative: 8000h prints as -32768.
    return int(int16_t(v));
}

void write(std::initializer_list<const char*> lines)
{
    for (const char* line : lines)
        qel_write_string_alt(line);
}

void write_not_set()
{
    write({"\n\r", "Specified Video Mode Not Supported by this Graphics Card\n\r", "\n\r",
           "VIDEO MODE NOT SET!   ...  TRY ANOTHER MODE\n\r"});
}

// Entry i of the mode list; false at its FFFFh end, or at the end of real-mode memory.
bool list_entry(uint32_t list, uint32_t i, uint16_t& entry)
{
    uint8_t b[2];
    // list is a far address and entries are two bytes, so entry i is at offset 2 * i. A short read
    // ends the list, which stops the scan even when no end mark is found.
    if (bios_real_read(list, 2 * i, b, 2) != 2)
        return false;
    entry = get16(b, 0);
    return entry != 0xFFFF;
}

bool listed(uint32_t list, uint16_t mode)
{
    uint16_t entry;
    for (uint32_t i = 0; list_entry(list, i, entry); ++i)
        if (entry == mode)
            return true;
    return false;
}

// Called only after the mode was set without a failure status, which is why it can end with a
// success line. Entries are printed six to a row.
void report_supported(uint32_t list, uint16_t mode)
{
    qel_write_string_alt("\n\r");
    std::printf("%xh is not a supported VESA SVGA video mode\n", unsigned(mode));
    qel_write_string_alt("Supported SVGA modes are:\n\r");
    uint16_t entry;
    for (uint32_t i = 0; list_entry(list, i, entry); ++i) {
        if (i % 6 == 0)
            qel_write_string_alt("\n\r");
        std::printf("%4xh ", unsigned(entry));
    }
    write({"\n\r", "\n\r"});
    std::printf("Successfully set NON-SVGA video mode as: %xh\n", unsigned(mode));
}

// Fills the mode globals from the 4F01h block. The fields up to BytesPerScanLine are taken as
// given; the rest start as defaults and are replaced only if the BIOS says it supplies them.
void copy_mode_info(const uint8_t* b)
{
    ModeAttributes = get16(b, 0);
    WinAAttributes = b[2];
    WinBAttributes = b[3];
    WinGranularity = get16(b, 4);
    WinSize = get16(b, 6);
    WinASegment = get16(b, 8);
    WinBSegment = get16(b, 10);
    WinFuncPtr = get32(b, 12);
    BytesPerScanLine = get16(b, 16);

    // Mode 105h, 1024 x 768 in 256 colours, stands in for what the BIOS does not give.
    XResolution = 1024;
    YResolution = 768;
    XCharSize = 8;
    YCharSize = 16;
    NumberOfPlanes = 1;
    BitsPerPixel = 8;
    NumberOfBanks = 1;
    MemoryModel = 4;
    BankSize = 0;
    NumberOfImagePages = 1;
    // Bit 1 marks the extended fields as present. Without it the defaults above stay, and the
    // warning below is written.
    if (ModeAttributes & 0x0002) {
        XResolution = get16(b, 18);
        YResolution = get16(b, 20);
        XCharSize = b[22];
        YCharSize = b[23];
        NumberOfPlanes = b[24];
        BitsPerPixel = b[25];
        NumberOfBanks = b[26];
        MemoryModel = b[27];
        BankSize = b[28];
        NumberOfImagePages = b[29];
        return;
    }
    write({"WARNING ... The VESA SVGA BIOS Extension driver currently\n\r",
           "            loaded does not provide the necessary extended\n\r",
           "            information for the QELTON Graphics Library to\n\r",
           "            function properly! Default values for SGVA\n\r",
           "            video mode 105h with Orchid Prodesigner IIs\n\r",
           "            shall be used.\n\r"});
}

// Both choices look at window A alone: A when it exists and can do the job, else B.
void choose_windows()
{
    // Each mask joins the exists bit with readable (03h) or writable (05h). Attributes 07h give A
    // both jobs; 03h lets A read and leaves writing to B.
    const bool a_reads = (WinAAttributes & 0x03) == 0x03;
    const bool a_writes = (WinAAttributes & 0x05) == 0x05;
    ReadWin = a_reads ? 0 : 1;
    // The segment goes in the high half with offset 0: A000h becomes the far address A0000000h.
    ReadWinBaseAddr = uint32_t(a_reads ? WinASegment : WinBSegment) << 16;
    WriteWin = a_writes ? 0 : 1;
    WriteWinBaseAddr = uint32_t(a_writes ? WinASegment : WinBSegment) << 16;
    // A cell of width or height 0 holds no text: no columns or rows, not a division fault.
    XCharResolution = uint16_t(XCharSize ? XResolution / XCharSize : 0);
    // With 768 lines and cells 16 high this gives 48 text rows.
    YCharResolution = uint16_t(YCharSize ? YResolution / YCharSize : 0);
    // Widened before multiplying, since 64 KB is 65536 and does not fit in 16 bits.
    WinBytes = uint32_t(WinSize) * 1024;
}

// Prints the mode globals, so copy_mode_info must have run for this mode. oem must end in a NUL.
void report(uint8_t major, uint8_t minor, const char* oem, uint32_t memory, uint16_t mode)
{
    qel_write_string_alt("\n\r");
    std::printf("VESA BIOS Extension version %d.%d\n", major, minor);
    qel_write_string_alt(oem);
    qel_write_string_alt("\n\r");
    std::printf("%ld Bytes video memory\n", long(int32_t(memory)));
    write({"\n\r", "\n\r"});
    std::printf("            Following data is for SVGA mode %xh\n", unsigned(mode));
    qel_write_string_alt("\n\r");
    qel_write_string_alt("--------MANDATORY INFO--------  --------EXTENDED INFO--------\n\r");
    std::printf("ModeAttributes   = %9x-h  XResolution           =  %4d\n", unsigned(ModeAttributes), d(XResolution));
    std::printf("WinAAttributes   = %9x-h  YResolution           =  %4d\n", unsigned(WinAAttributes), d(YResolution));
    std::printf("WinBAttributes   = %9x-h  XCharSize             =  %4d\n", unsigned(WinBAttributes), XCharSize);
    std::printf("WinGranularity   = %9d    YCharSize             =  %4d\n", d(WinGranularity), YCharSize);
    std::printf("WinSize          = %9d    NumberOfPlanes        =  %4d\n", d(WinSize), NumberOfPlanes);
    std::printf("WinASegment      = %9x-h  BitsPerPixel          =  %4d\n", unsigned(WinASegment), BitsPerPixel);
    std::printf("WinBSegment      = %9x-h  NumberOfBanks         =  %4d\n", unsigned(WinBSegment), NumberOfBanks);
    // A far address, shown as segment:offset.
    std::printf("WinFuncPtr       = %04X:%04X    MemoryModel           =  %4d\n", unsigned(WinFuncPtr >> 16),
                unsigned(WinFuncPtr & 0xFFFF), MemoryModel);
    std::printf("BytesPerScanLine = %9d    BankSize              =     %d\n", d(BytesPerScanLine), BankSize);
    std::printf("                                NumberOfImagePages    =  %4d\n", NumberOfImagePages);
}

}  // namespace

// Works from adapter to mode: controller block, mode list, mode block, windows, then the mode
// itself. Codes 1, 2, 3 from an unlisted mode, 4 and 5 return before the mode globals are filled;
// 6 returns after filling them but before the mode is set.
int16_t qel_init(uint16_t mode_arg)
{
    const bool keep_mode = mode_arg & QEL_KEEP_MODE;
    const bool no_text_ok = mode_arg & QEL_NO_TEXT_OK;
    const bool want_report = mode_arg & QEL_REPORT;
    // The low 12 bits are the mode and the flags sit above them: 2103h asks for mode 103h and
    // accepts it without text output.
    const auto mode = uint16_t(mode_arg & 0x0FFF);
    int16_t code = 0;

    // Cleared first because a nonzero value left by an earlier call would silence the messages
    // below.
    No_Text_Support = 0;
    sub_08(0);
    qel_set_text_cursor_mode(1);
    qel_set_text_color(15);

    uint8_t block[256] = {};
    if (sub_01(block) == 1) {
        write({"\n\r", "Can Not get Super VGA Environment Info!\n\r",
               "Make sure you loaded a driver for VESA SVGA BIOS Extensions\n\r"});
        return 1;
    }
    // A status other than 1 does not prove that a VESA BIOS answered, so the signature is checked
    // before any field is used.
    if (block[0] != 'V' || block[1] != 'E' || block[2] != 'S' || block[3] != 'A') {
        write({"\n\r", "VESA SVGA BIOS Driver Not Currently Installed!\n\r",
               "Need to load a driver for VESA SVGA BIOS Extensions\n\r"});
        return 2;
    }
    // These fields are taken out now because sub_02 later reuses block for the mode information.
    const uint8_t minor = block[4], major = block[5];
    // The report shows at most 100 bytes of the OEM string, up to its first NUL.
    char oem[101] = {};
    // At most 100 bytes go into a zeroed array of 101, so the string always ends in a NUL.
    bios_real_read(get32(block, 6), 0, oem, 100);
    // The block counts memory in 64 KB units: 16 units make 1048576 bytes.
    const uint32_t memory = uint32_t(get16(block, 18)) << 16;
    const uint32_t list = get32(block, 14);

    if (!listed(list, mode)) {
        // A mode missing from the list may still be one the BIOS can set, such as a standard VGA
        // mode. Code 4 reports that it was set, with no VESA description copied.
        if (qel_set_svga_mode(mode) == 1) {
            write_not_set();
            return 3;
        }
        if (want_report)
            report_supported(list, mode);
        return 4;
    }

    if (sub_02(mode, block) == 1) {
        write({"\n\r", "Can Not get Super VGA Video Mode Data\n\r",
               "Make sure you loaded correct VESA SVGA BIOS Extension driver\n\r"});
        return 5;
    }
    copy_mode_info(block);
    choose_windows();

    // Bit 2 tells whether the BIOS can write text in this mode. Without it, the caller must have
    // passed QEL_NO_TEXT_OK to go on.
    if (!(ModeAttributes & 0x0004)) {
        if (!no_text_ok) {
            qel_set_text_color(12);
            write({"\n\r", "Unfortunately, The supplier of your VESA BIOS Extension TSR\n\r",
                   "has selected to not provide for the VGA output functions\n\r",
                   "which the QELTON Graphics Library uses for text output.  Except\n\r",
                   "for qel_set_text_cursor, qel_write_char, qel_write_string,\n\r",
                   "and qel_write_string_alt, all QELTON Graphics Library drawing\n\r",
                   "functions WILL perform properly.  Contact your TSR supplier and\n\r",
                   "get them to give you support for output functions (Like most\n\r",
                   "TSR suppliers already do).\n\r", "\n\r",
                   "Quitting!  If you want to run this program (without text output) and\n\r",
                   "           skip over this trap, add 2000 hex to your video mode.  For\n\r",
                   "           example, enter 2103 hex for 800x600 pixels by 256 colors.\n\r", "\n\r"});
            return 6;
        }
        // From here the cursor and text operations do nothing, though a text tap still receives
        // what qel_write_string_alt is given.
        No_Text_Support = 1;
    }

    // QEL_KEEP_MODE skips the call altogether. A failure here does not return at once: the globals
    // stay filled for the requested mode, and the report and the depth warning can still follow
    // before code 3 is returned.
    if (!keep_mode && qel_set_svga_mode(mode) == 1) {
        code = 3;
        write_not_set();
    }
    if (want_report)
        report(major, minor, oem, memory, mode);
    // Only a warning; the return code does not change for other depths.
    if (BitsPerPixel != 8)
        write({"\n\r", "Warning ... The QELTON Graphics Library\n\r", "            Only Supports 256 Color Modes!\n\r"});

    // Callers that get this far start with page 0, cursor mode 0 and colour 15. The early returns
    // above skip this and leave cursor mode 1 set.
    sub_08(0);
    qel_set_text_cursor_mode(0);
    qel_set_text_color(15);
    return code;
}
