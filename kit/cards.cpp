/*
 * Each card starts as a copy of the adapter table's first entry and changes only the fields that
 * set it apart, leaving the table itself untouched.
 */
#include "kit/cards.h"

adapter_profile card_window(const char* name, uint16_t kb)
{
    adapter_profile p = adapter_table[0];
    p.name = name;
    p.win_size_kb = p.granularity_kb = kb;
    return p;
}

adapter_profile card_write_b000()
{
    adapter_profile p = adapter_table[0];
    p.name = "writeb000";
    p.win_a_attr = 0x03;
    p.win_b_attr = 0x05;
    p.seg_b = 0xB000;
    return p;
}

adapter_profile card_memory(uint16_t memory_64k)
{
    adapter_profile p = adapter_table[0];
    p.name = "smallmem";
    p.memory_64k = memory_64k;
    return p;
}
