// A test-only TIFF writer that lays out exactly the bytes a case needs: either byte
// order, any type and count, values in the entry or at offsets, and broken links.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum tiff_type : uint16_t {
    BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, SBYTE = 6, UNDEFINED = 7,
    SSHORT = 8, SLONG = 9, SRATIONAL = 10, FLOAT = 11, DOUBLE = 12, LONG8 = 16, SLONG8 = 17,
    IFD8 = 18,
};

class tiff_builder {
public:
    explicit tiff_builder(bool big_endian = false) : big_(big_endian) {}

    // BigTIFF: version 43, 8-byte counts and offsets, 20-byte entries with 8-byte fields.
    tiff_builder& bigtiff();

    // Bytes placed right after the header, before every directory; returns their offset.
    uint32_t blob(const std::vector<uint8_t>& bytes);

    // Starts the next directory of the chain.
    tiff_builder& dir();

    // An entry whose values go in the entry when they fit, else behind the directory.
    // RATIONAL takes two numbers per value; every type writes numbers of its own size.
    tiff_builder& add(uint16_t tag, uint16_t type, std::vector<uint32_t> values);

    // An entry with an explicit count and 4-byte value field.
    tiff_builder& raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t field);
    // The same with the field as two 16-bit halves, first and second in file order.
    tiff_builder& raw_shorts(uint16_t tag, uint16_t type, uint32_t count, uint16_t first,
                             uint16_t second);

    // The current directory's link: an absolute offset, or the offset of directory i.
    tiff_builder& link(uint32_t offset);
    tiff_builder& link_to_dir(size_t i);
    // Overrides the entry count written for the current directory.
    tiff_builder& entry_count(uint16_t n);
    // The header's first-directory offset, instead of the first directory's.
    tiff_builder& first_offset(uint32_t offset);

    std::vector<uint8_t> build() const;
    // Offset at which directory i lands (valid after the directories are added).
    uint32_t dir_offset(size_t i) const;

    // Writes the file and returns its path.
    std::string write(const std::string& dir, const std::string& name) const;

private:
    struct entry {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint32_t> values;
        std::optional<std::vector<uint8_t>> field;  // raw 4 bytes in file order
    };
    struct directory {
        std::vector<entry> entries;
        std::optional<uint32_t> link;
        std::optional<size_t> link_dir;
        std::optional<uint16_t> count;
    };

    void put(std::vector<uint8_t>& out, uint32_t v, int bytes) const;
    std::vector<uint8_t> encode(const entry& e) const;
    uint32_t layout(std::vector<uint32_t>* offsets) const;

    bool big_;
    bool bigtiff_ = false;
    uint32_t header_size() const { return bigtiff_ ? 16 : 8; }
    uint32_t field_size() const { return bigtiff_ ? 8 : 4; }
    std::vector<uint8_t> blobs_;
    std::vector<directory> dirs_;
    std::optional<uint32_t> first_;
};

// Writes bytes to dir/name and returns the path.
std::string write_file(const std::string& dir, const std::string& name,
                       const std::vector<uint8_t>& bytes);
