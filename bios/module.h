// Modules of the virtual PC loaded at run time, such as a display backend with the
// libraries it needs: qel_all/NAME.so, looked for beside the code of bios itself, then in
// the library folder of an installed program, then in the library folder it was built for.
#pragma once
#include <cstddef>

// The module's symbol of that name, the module loaded on first use; null with the reason
// in why when neither is there.
void* module_symbol(const char* module, const char* symbol, char* why, size_t size);
