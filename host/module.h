// Modules of the virtual PC loaded at run time, such as a display backend with the
// libraries it needs: qel_all/NAME.so, looked for beside the shared library that holds
// the host, then in the library folder it was built for, then in the library folder beside the
// program's own (by /proc/self/exe); a place where others than root and this user could
// have changed the module or a folder above it is skipped.
#pragma once
#include <string>

// The module's symbol of that name, the module loaded on first use; null with the reason
// in why when neither is there or every place that has the module was refused. Traced,
// each place skipped is named on standard error.
void* module_symbol(const char* module, const char* symbol, bool traced, std::string& why);
