// The QEL_ settings: one row each, with the values it takes and, where a value it takes can
// still be unusable here, the check that says why. The rows are the one reader of the
// environment's settings; one call checks every row, so that a wrong value is refused the
// same way wherever the program runs, terminal or not.
#include "bios/adapter.h"
#include "host/host.h"
#include "host/settings.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using words = std::vector<std::string>;

struct setting {
    const char* name;
    const char* what;                           // an unknown value is an unknown "what"
    words (*takes)();                                  // null: any value, usable alone decides
    bool (*usable)(const char* value, std::string& why);  // false, with why, for a value it takes
                                                          // that cannot be used here
};

words adapters()
{
    words w;
    for (int i = 0; i < adapter_count; ++i)
        w.emplace_back(adapter_table[i].name);
    w.emplace_back("list");
    return w;
}

// Unset and empty are the default of every setting, so they are never checked. In the order
// of the rows:
enum row { ADAPTER, DISPLAY, TERMINAL_GRAPHICS, ASPECT, TRACE, SNAPSHOT_DIR };
const setting settings[] = {
    {"QEL_ADAPTER", "adapter", adapters, nullptr},
    {"QEL_DISPLAY", "display", [] { return words{"window", "terminal", "none", "auto"}; }, display_usable},
    {"QEL_TERMINAL_GRAPHICS", "graphics",
     [] { return words(std::begin(term_graphics_values), std::end(term_graphics_values)); }, nullptr},
    {"QEL_ASPECT", "aspect", [] { return words{"square"}; }, nullptr},
    {"QEL_TRACE", "trace setting", [] { return words{"0", "1"}; }, nullptr},
    {"QEL_SNAPSHOT_DIR", nullptr, nullptr, snapshot_dir_usable},
};
static_assert(std::size(settings) == SNAPSHOT_DIR + 1);

// Whether the row's value can be used; false with why when not.
bool usable(const setting& s, const char* value, std::string& why)
{
    if (s.takes) {
        words w = s.takes();
        bool known = false;
        for (const std::string& v : w)
            known = known || v == value;
        if (!known) {
            why = std::string("unknown ") + s.what + "; use " + listed(w);
            return false;
        }
    }
    return !s.usable || s.usable(value, why);
}

// The value as the line shows it: a control byte as '?', so that the line stays one line
// and writes nothing but text to a terminal.
std::string shown(const char* value)
{
    std::string out;
    for (const char* p = value; *p; ++p)
        out += static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F ? '?' : *p;
    return out;
}

// The row's value, "" when unset.
const char* value(const setting& s)
{
    const char* v = std::getenv(s.name);
    return v ? v : "";
}

const char* value(row r)
{
    return value(settings[r]);
}

}  // namespace

const char* setting_adapter()
{
    return value(ADAPTER);
}

const char* setting_display()
{
    return value(DISPLAY);
}

const char* setting_terminal_graphics()
{
    return value(TERMINAL_GRAPHICS);
}

bool setting_square_aspect()
{
    return std::strcmp(value(ASPECT), "square") == 0;
}

bool setting_trace()
{
    return std::strcmp(value(TRACE), "1") == 0;
}

const char* setting_snapshot_dir()
{
    const char* dir = value(SNAPSHOT_DIR);
    return *dir ? dir : nullptr;
}

bool host_settings_check(FILE* report)
{
    for (const setting& s : settings) {
        const char* v = value(s);
        if (!*v)
            continue;
        std::string why;
        if (usable(s, v, why))
            continue;
        std::fprintf(report, "%s=%s: %s\n", s.name, shown(v).c_str(), why.c_str());
        return false;
    }
    return true;
}
