// Bytes as a file: the first directory and, when it is accepted, the picture drawn into
// mode 105h of the virtual card, then the prime colours picked from its palette.
#include "fuzz/fuzz_file.h"
#include "qel_all/qel_all.h"
#include "tifflb/tifflb.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_file(nullptr, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The mode set at the first input, once the fuzzer's own signal handlers (its timer's
    // SIGALRM) are in place: the library leaves a handler it finds to the program.
    static const int mode = qel_init(0x105);
    if (mode != 0)
        return 0;
    const char* path = fuzz_file(data, size);
    qel_set_text_cursor(0, 0);  // messages from the top, so that few of them scroll
    fuzz_show(path, size);
    return 0;
}
