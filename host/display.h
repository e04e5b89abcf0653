// Display backends: what shows the graphics screen. The program side publishes frames (a
// copy of the visible screen and the DAC) under a lock; a backend reads only a published
// frame, never video memory, the DAC or the video state, so it may run on a thread of its
// own. A backend other than the headless one is a module loaded at run time (module.h)
// that links nothing of the host: everything it needs comes through a display_host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// The visible screen as published.
struct display_frame {
    unsigned serial;       // new at every publication
    unsigned mode_serial;  // new at every mode set
    uint16_t mode;         // BIOS or VBE mode number
    bool graphics;         // false in text mode: no picture
    uint32_t width, height;  // pixels of the picture; 0 in text mode
    const uint8_t* pixels;   // width * height palette indices, row after row
    uint8_t dac[256][3];     // the colour registers, 6 bits a component
};

// A 6-bit DAC component as the 8 bits a screen shows: 0 stays 0 and 63 becomes 255.
inline uint8_t dac_widen(uint8_t v)
{
    return uint8_t(v << 2 | v >> 4);
}

// A view's part in the program's ending, stopping and continuing, run by the one signal
// handler of the host after it has put the terminal's modes back (and before it takes them
// again): only calls that are safe in a signal handler.
struct display_signal_hooks {
    // The normal screen back before an end (ending: the output kept meanwhile written too)
    // or a stop, waiting for the terminal at most until deadline (CLOCK_MONOTONIC).
    void (*give_back)(bool ending, const timespec* deadline);
    // Continued: in the foreground the view again (true). In the background its screen is
    // given back and false says that the view waits for the terminal.
    bool (*take_again)();
};

// What the host hands a backend module.
struct display_host {
    // The published frame, held (the program cannot publish) until frame_unlock.
    const display_frame* (*frame_lock)();
    void (*frame_unlock)();
    // A snapshot of the published frame for the view's own key; message says which file was
    // written, or why none.
    bool (*snapshot)(char* message, size_t size);
    const uint16_t* cp437_unicode;  // the glyph of each byte, for typed text
    // Standard input in the view's key mode (no echo, no line editing, no literal-next),
    // or back as it was; the host puts it back on every way out and takes it again after a stop.
    void (*view_raw)(bool on);
    // The view's hooks for every signal that ends, stops or continues the program.
    void (*signal_hooks)(const display_signal_hooks* hooks);
    // The settings a module takes, as the host's table reads them: QEL_TRACE=1 (each
    // present logged), QEL_ASPECT=square, and QEL_TERMINAL_GRAPHICS ("" when unset).
    int trace;
    int square_aspect;
    const char* terminal_graphics;
};

// Keys from a view: a code page 437 byte, or one of these.
constexpr int KEY_NONE = -1;        // nothing typed within the wait
constexpr int KEY_CLOSED = -2;      // the view is closed: no more keys
constexpr int KEY_EXTENDED = 0x100; // a key without a character (arrows, function keys)

// The hooks of a backend; one it lacks (null) does nothing.
struct display_backend {
    const char* name;
    // On the program side after every mode set, its frame published: open, resize or close
    // the view. False when the view cannot show it, the reason in why.
    bool (*mode_set)(char* why, size_t size);
    void (*frame)();           // a new frame is published
    bool (*shown)();           // a view is on the screen and takes keys
    int (*key)(int wait_ms);   // the next key typed into the view, waiting at most wait_ms
                               // (-1: until one comes); KEY_NONE or KEY_CLOSED
    int (*key_fd)();           // a descriptor readable while a key may be waiting, or -1
    const char* (*failure)();  // why the view stopped working, or null while it works
    void (*close)();           // at exit: the view closed, its thread ended
};

// What a backend module exports, by this name: its backend, or null with the reason in why.
extern "C" {
using display_module_entry = const display_backend* (*)(const display_host* host, char* why, size_t size);
}
#define DISPLAY_MODULE_ENTRY "qel_display_backend"

// The backend QEL_DISPLAY chose: "window", "terminal", "none", or "auto" (a window when a
// display server is reachable, else the terminal when standard input and output are
// terminals and TERM names one that draws, else headless). The value is checked with the
// other settings (display_usable); a module that cannot be loaded ends the program at the
// first graphics mode.
const display_backend& display();

// Program side: publish the visible screen now (console waits), after a mode set (which also
// tells the backend), and at most about 60 times a second while drawing goes on.
void display_publish();
void display_mode_set();
void display_drawing();

// Within the host: after a mode set's frame is published (frames.cpp), the backend chosen
// at the first graphics mode and told of the mode (display.cpp, or the page's host).
void display_settle();

// A view that stopped working ends the program with its reason on standard error, status 2.
void display_check();

// The published frame, for snapshots (any thread).
const display_frame* display_frame_lock();
void display_frame_unlock();
