// The same interface check compiled as C++.
#include "tests/interface.c"
