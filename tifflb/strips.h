// Which directory the strip tables belong to, shared by the decoder and the strip loader.
#pragma once

// Set when the directory being decoded loads its StripOffsets; cleared as tf_read_ifd
// begins a directory, so that no strip table left by another file is taken for its own.
extern bool tf_offsets_given;
