// Bytes as a file for the extended reader: the faithful reader's quiet question first, then
// the first directory in the extended mode and, when it is accepted, the picture drawn into
// mode 105h of the virtual card.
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
    static const int mode = qel_init(0x105);
    if (mode != 0)
        return 0;
    const char* path = fuzz_file(data, size);
    qel_set_text_cursor(0, 0);
    tf_set_extended(0);
    tf_open_file(path);
    if (tf_get_file_info() == 0) {
        tf_set_defaults();
        if (tf_read_ifd() != 0 || tf_check_image() != 0)
            tf_extended_shows();
    } else {
        tf_extended_shows();
    }
    tf_close_file();

    tf_set_extended(1);
    fuzz_show(path, size);
    tf_set_extended(0);
    return 0;
}
