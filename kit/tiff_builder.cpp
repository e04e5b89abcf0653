/*
 * Gathers blobs and directories in the order of the calls and turns them into a file only in
 * build(): header, blobs, then each directory with its outlying values behind it. layout() finds
 * the offsets in a first pass and build() writes in a second; both size entries through encode()
 * and must pad alike. The calls that add or change entries, links and counts work on the last
 * directory, so dir() has to come before them.
 */
#include "kit/tiff_builder.h"

#include <cstdio>
#include <stdexcept>

namespace {

int type_bytes(uint16_t type)
{
    // Indexed by the type number. A type outside the table is written as one byte a value, the low
    // one.
    static constexpr int sizes[19] = {1, 1, 1, 2, 4, 4, 1, 1, 2, 4, 4, 4, 8, 4, 1, 1, 8, 8, 8};
    return type < 19 ? sizes[type] : 1;
}

uint32_t values_per_count(uint16_t type)
{
    return type == RATIONAL || type == SRATIONAL ? 2 : 1;
}

}  // namespace

void tiff_builder::put(std::vector<uint8_t>& out, uint32_t v, int bytes) const
{
    for (int i = 0; i < bytes; ++i) {
        // In big-endian order 42 in two bytes takes shifts 8 and 0, giving 0, 42. Eight-byte
        // fields reach shifts of 32 and more, which are undefined on a 32-bit value, so those
        // bytes are written as zero.
        int shift = big_ ? 8 * (bytes - 1 - i) : 8 * i;
        out.push_back(uint8_t(shift < 32 ? v >> shift : 0));
    }
}

// Call it before the first blob: the header grows from 8 to 16 bytes, and offsets already returned
// would be 8 too low.
tiff_builder& tiff_builder::bigtiff()
{
    bigtiff_ = true;
    return *this;
}

uint32_t tiff_builder::blob(const std::vector<uint8_t>& bytes)
{
    auto at = uint32_t(header_size() + blobs_.size());
    blobs_.insert(blobs_.end(), bytes.begin(), bytes.end());
    // Padding keeps later offsets even: after a 3-byte blob at 8 the next one lands at 12.
    if (blobs_.size() % 2)
        blobs_.push_back(0);
    return at;
}

tiff_builder& tiff_builder::dir()
{
    dirs_.emplace_back();
    return *this;
}

tiff_builder& tiff_builder::add(uint16_t tag, uint16_t type, std::vector<uint32_t> values)
{
    // For rationals two numbers make one value, so {72, 1} has a count of 1.
    auto count = uint32_t(values.size() / values_per_count(type));
    dirs_.back().entries.push_back({tag, type, count, std::move(values), std::nullopt});
    return *this;
}

// The field is one 32-bit number in the file's byte order: 5 in a big-endian file is 0, 0, 0, 5. A
// SHORT belongs in the first two bytes, which raw_shorts can fill.
tiff_builder& tiff_builder::raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t field)
{
    std::vector<uint8_t> f;
    put(f, field, 4);
    dirs_.back().entries.push_back({tag, type, count, {}, f});
    return *this;
}

tiff_builder& tiff_builder::raw_shorts(uint16_t tag, uint16_t type, uint32_t count,
                                       uint16_t first, uint16_t second)
{
    std::vector<uint8_t> f;
    put(f, first, 2);
    put(f, second, 2);
    dirs_.back().entries.push_back({tag, type, count, {}, f});
    return *this;
}

tiff_builder& tiff_builder::link(uint32_t offset)
{
    dirs_.back().link = offset;
    return *this;
}

tiff_builder& tiff_builder::link_to_dir(size_t i)
{
    // Only the index is kept and build() looks up the offset, so the directory may be added later.
    dirs_.back().link_dir = i;
    return *this;
}

tiff_builder& tiff_builder::entry_count(uint16_t n)
{
    // Changes the number written, not the entries or the space laid out for them.
    dirs_.back().count = n;
    return *this;
}

tiff_builder& tiff_builder::first_offset(uint32_t offset)
{
    first_ = offset;
    return *this;
}

std::vector<uint8_t> tiff_builder::encode(const entry& e) const
{
    std::vector<uint8_t> data;
    for (uint32_t v : e.values)
        put(data, v, e.type == RATIONAL || e.type == SRATIONAL ? 4 : type_bytes(e.type));
    return data;
}

// Directory i starts at offsets[i]; each is followed by the data of its entries that do
// not fit in the entry. Returns the total size.
uint32_t tiff_builder::layout(std::vector<uint32_t>* offsets) const
{
    auto at = uint32_t(header_size() + blobs_.size());
    const uint32_t count_bytes = bigtiff_ ? 8 : 2, entry_bytes = bigtiff_ ? 20 : 12;
    for (const auto& d : dirs_) {
        if (offsets)
            offsets->push_back(at);
        // A classic directory of 10 entries takes 2 + 120 + 4 = 126 bytes.
        at += uint32_t(count_bytes + entry_bytes * d.entries.size() + field_size());
        for (const auto& e : d.entries) {
            if (e.field)
                continue;
            auto n = uint32_t(encode(e).size());
            // Must match the padding in build(): 5 bytes of ASCII take 6 behind a classic
            // directory.
            if (n > field_size())
                at += n + (n % 2);
        }
    }
    return at;
}

// Blobs added afterwards move every directory, so ask once they are all in. An index without a
// directory throws std::out_of_range.
uint32_t tiff_builder::dir_offset(size_t i) const
{
    std::vector<uint32_t> offsets;
    layout(&offsets);
    return offsets.at(i);
}

std::vector<uint8_t> tiff_builder::build() const
{
    std::vector<uint32_t> offsets;
    layout(&offsets);
    std::vector<uint8_t> out;
    out.push_back(big_ ? 'M' : 'I');
    out.push_back(big_ ? 'M' : 'I');
    put(out, bigtiff_ ? 43 : 42, 2);
    if (bigtiff_) {
        put(out, 8, 2);
        put(out, 0, 2);
    }
    put(out, first_ ? *first_ : (offsets.empty() ? 0 : offsets[0]), int(field_size()));
    out.insert(out.end(), blobs_.begin(), blobs_.end());
    for (size_t i = 0; i < dirs_.size(); ++i) {
        const auto& d = dirs_[i];
        // Guards the agreement of the two passes, as links and value offsets already rest on the
        // first.
        if (out.size() != offsets[i])
            throw std::logic_error("tiff_builder layout");
        const uint32_t count_bytes = bigtiff_ ? 8 : 2, entry_bytes = bigtiff_ ? 20 : 12;
        put(out, d.count ? *d.count : uint32_t(d.entries.size()), int(count_bytes));
        auto data_at = uint32_t(offsets[i] + count_bytes + entry_bytes * d.entries.size() + field_size());
        std::vector<uint8_t> data;
        for (const auto& e : d.entries) {
            put(out, e.tag, 2);
            put(out, e.type, 2);
            put(out, e.count, bigtiff_ ? 8 : 4);
            if (e.field) {
                out.insert(out.end(), e.field->begin(), e.field->end());
                // A raw field has 4 bytes, and a BigTIFF entry needs 8.
                if (bigtiff_)
                    out.insert(out.end(), 4, 0);
                continue;
            }
            auto bytes = encode(e);
            if (bytes.size() <= field_size()) {
                // Short values sit at the start of the field in both byte orders, with the zeros
                // after them.
                bytes.resize(field_size(), 0);
                out.insert(out.end(), bytes.begin(), bytes.end());
            } else {
                put(out, data_at + uint32_t(data.size()), int(field_size()));
                data.insert(data.end(), bytes.begin(), bytes.end());
                if (data.size() % 2)
                    data.push_back(0);
            }
        }
        uint32_t next = i + 1 < dirs_.size() ? offsets[i + 1] : 0;
        // An explicit offset replaces the chain's next directory, and a directory index replaces
        // both.
        if (d.link)
            next = *d.link;
        if (d.link_dir)
            next = offsets.at(*d.link_dir);
        put(out, next, int(field_size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// The directory must exist already; a file that cannot be opened throws.
std::string write_file(const std::string& dir, const std::string& name,
                       const std::vector<uint8_t>& bytes)
{
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

std::string tiff_builder::write(const std::string& dir, const std::string& name) const
{
    return write_file(dir, name, build());
}
