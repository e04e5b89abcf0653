// The same interface check compiled as C++.
#include "interface.c"
