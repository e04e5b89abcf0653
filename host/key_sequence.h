// The rest of a key's escape sequence after ESC, as terminals send it: CSI (ESC [,
// parameters and intermediates, a final byte; the Linux console's ESC [ [ letter) or SS3
// (ESC O letter). Escape followed by anything else is Escape alone, and that byte stays for
// the next read. One reader for the console and the terminal module.
#pragma once

// The keys' bytes as the console and the terminals send them.
constexpr int ESC = 27, BS = 8, DEL = 127, EOT = 4;

// The bytes of one key's sequence come together, within this of each other.
constexpr int KEY_SEQUENCE_MS = 40;

enum class key_sequence {
    none,          // Escape alone
    key,           // one key other than Escape (an arrow, a function key)
    device_reply,  // a terminal's answer to the device attributes query (ESC [ ? ... c)
};

// next(): the next byte if it comes within KEY_SEQUENCE_MS, else negative; back(): the byte
// next() gave last is put back for the next read.
template <class Next, class Back>
key_sequence key_sequence_after_escape(Next next, Back back)
{
    int lead = next();
    if (lead < 0)
        return key_sequence::none;
    if (lead != '[' && lead != 'O') {
        back();
        return key_sequence::none;
    }
    int c = next();
    if (c < 0 || lead == 'O')
        return key_sequence::key;
    if (c == '[') {
        next();
        return key_sequence::key;
    }
    bool reply = c == '?';
    for (int n = 0; c >= 0x20 && c <= 0x3F && n < 64; ++n)
        c = next();
    return reply && c == 'c' ? key_sequence::device_reply : key_sequence::key;
}
