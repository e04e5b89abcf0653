// Bytes as a file through the whole tag-dump cycle: open, header, chain, first directory,
// close.
#include "fuzz/fuzz_file.h"
#include "tifflb/tifflb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* path = fuzz_file(data, size);
    tf_open_file(path);
    if (tf_get_file_info() == 0) {
        tf_set_defaults();
        tf_read_ifd();
    }
    tf_close_file();
    return 0;
}
