// The switch between the faithful reader and the extended one, whether the last picture
// came out whole, and the extended reader's quiet look at a directory the faithful one
// refused.
#include "tifflb/ext.h"
#include "tifflb/picture.h"
#include "tifflb/tifflb.h"

#include "dos/file.h"

namespace {
bool extended_on = false;
bool picture_cut = false;
}  // namespace

void tf_set_extended(int on)
{
    extended_on = on != 0;
}

bool tf_extended_on()
{
    return extended_on;
}

// The directory the last tf_read_ifd read on this file, or the header's first one; decoded
// without a message and without touching the TF_ fields, the file position given back.
int tf_extended_shows(void)
{
    const int32_t here = dos_tell(TF_FILE_HANDLE);
    if (here < 0)
        return 0;
    const int16_t order = TF_BYTE_ORDER;
    const bool big = tf_big_file;
    const tf_ext_record kept = tf_ext;
    int16_t file_order = 0;
    bool file_big = false;
    uint64_t first = 0;
    int shows = 0;
    if (tf_ext_header(file_order, file_big, first)) {
        TF_BYTE_ORDER = file_order;
        tf_big_file = file_big;
        const uint64_t at = tf_last_handle == TF_FILE_HANDLE && tf_last_dir ? tf_last_dir : first;
        uint64_t next = 0;
        char buf[96];
        shows = tf_ext_decode(at, true, next) && !tf_ext.cut && tf_ext.offsets_given && !tf_ext_refusal(buf);
    }
    tf_ext = kept;
    TF_BYTE_ORDER = order;
    tf_big_file = big;
    dos_lseek(TF_FILE_HANDLE, here, 0);
    return shows;
}

void tf_picture_begin()
{
    picture_cut = false;
}

void tf_picture_cut()
{
    picture_cut = true;
}

int tf_display_complete(void)
{
    return picture_cut ? 0 : 1;
}
