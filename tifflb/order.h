// Numbers as the file stores them, in its byte order (TF_BYTE_ORDER): one definition, inline
// where a table of them is read, behind tf_sub_28 and tf_sub_29 everywhere else.
#pragma once
#include "tifflb/tifflb.h"

#include <cstdint>

inline uint32_t tf_get32(const uint8_t* b)
{
    if (TF_BYTE_ORDER == 1)
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

inline uint16_t tf_get16(const uint8_t* b)
{
    if (TF_BYTE_ORDER == 1)
        return uint16_t(b[0] << 8 | b[1]);
    return uint16_t(b[1] << 8 | b[0]);
}
