/*
 * Reads one named stream out of an OLE2 compound file held wholly in memory. The constructor
 * checks the header and gathers the FAT from the header and the DIFAT sectors. It then reads the
 * directory, the mini stream held by the root entry and the mini FAT, in that order, since each
 * read needs the ones before it. stream() walks the root's children for the name and reads the
 * match through the FAT or, for small streams, the mini FAT. Any damage throws Damaged, which
 * compound_file_stream turns into nothing.
 */
#include "import/compound_file.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace quorva::import {
namespace {

constexpr std::uint8_t kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kLastSector = 0xFFFFFFFA;  // ids from here on are markers, not sectors
constexpr std::size_t kEntrySize = 128;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
constexpr std::uint8_t kStreamEntry = 2;

// Little-endian: bytes 0x34, 0x12 give 0x1234; at + 1 must lie inside bytes.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Counts i down from 3 to 0, so the highest byte goes in first: bytes 01 02 03 04 give
  // 0x04030201.
  for (std::size_t i = 4; i-- > 0;)
    value = value << 8 | bytes[at + i];
  return value;
}

struct Entry {
  std::u16string name;
  std::uint8_t type;
  std::uint32_t left, right, child;
  std::uint32_t start;
  std::uint64_t size;
};

// Thrown inside for any damage; the one public call turns it into nothing.
struct Damaged {};

class CompoundFile {
 public:
  explicit CompoundFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
    if (bytes.size() < kHeaderSize ||
        !std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin()))
      throw Damaged{};
    const std::uint16_t major = u16_at(bytes, 26);
    shift_ = u16_at(bytes, 30);
    // Only two header shapes are read: major version 3 with shift 9 (512-byte sectors), or major
    // version 4 with shift 12 (4096-byte sectors).
    if (!((major == 3 && shift_ == 9) || (major == 4 && shift_ == 12)) || u16_at(bytes, 32) != 6)
      throw Damaged{};
    version3_ = major == 3;
    mini_cutoff_ = u32_at(bytes, 56);
    read_fat();
    // The directory chain has no size here, so it is read up to the end-of-chain marker; fewer
    // bytes than one entry cannot hold the root.
    directory_ = chain_bytes(fat_, u32_at(bytes, 48), sector_size(), std::nullopt);
    if (directory_.size() < kEntrySize) throw Damaged{};
    const Entry root = entry(0);
    // The root entry's chain, read through the regular FAT, is the mini stream that mini sectors
    // index into, so it must be read before any small stream.
    mini_stream_ = chain_bytes(fat_, root.start, sector_size(), root.size);
    const std::uint32_t mini_fat_sectors = u32_at(bytes, 64);
    // With no mini FAT sectors, mini_fat_ stays empty, and reading any nonempty small stream then
    // fails as damage.
    if (mini_fat_sectors > 0) {
      const auto mini_fat_bytes = chain_bytes(fat_, u32_at(bytes, 60), sector_size(),
                                              std::uint64_t{mini_fat_sectors} * sector_size());
      for (std::size_t at = 0; at + 4 <= mini_fat_bytes.size(); at += 4)
        mini_fat_.push_back(u32_at(mini_fat_bytes, at));
    }
  }

  // The named stream among the root's children.
  std::optional<std::vector<std::uint8_t>> stream(std::string_view name) const {
    // Starts at the root's first child and follows only left and right links, so entries below
    // child storages are never searched; seen stops a cycle of links.
    std::vector<std::uint32_t> pending = {entry(0).child};
    std::unordered_set<std::uint32_t> seen;
    while (!pending.empty()) {
      const std::uint32_t id = pending.back();
      pending.pop_back();
      if (id == kNoEntry || !seen.insert(id).second) continue;
      const Entry found = entry(id);
      if (found.type == kStreamEntry && same_name(found.name, name)) return content(found);
      pending.push_back(found.left);
      pending.push_back(found.right);
    }
    return std::nullopt;
  }

 private:
  std::size_t sector_size() const { return std::size_t{1} << shift_; }

  // The sector's bytes; the last sector of a file may stop short.
  std::span<const std::uint8_t> sector(std::uint32_t id) const {
    // Sector ids start after the header: with shift 9, id 0 begins at byte 512 and id 2 at byte
    // 1536.
    const std::uint64_t at = (std::uint64_t{id} + 1) << shift_;
    if (id >= kLastSector || at >= bytes_.size()) throw Damaged{};
    return bytes_.subspan(at, std::min<std::uint64_t>(sector_size(), bytes_.size() - at));
  }

  // The FAT sectors are listed in the header and then in a chain of DIFAT sectors.
  void read_fat() {
    const std::uint32_t fat_sectors = u32_at(bytes_, 44);
    // A FAT that claims more sectors than the file could hold is refused before any list is built.
    if (std::uint64_t{fat_sectors} << shift_ > bytes_.size()) throw Damaged{};
    std::vector<std::uint32_t> fat_ids;
    for (std::size_t i = 0; i < kHeaderFatEntries && fat_ids.size() < fat_sectors; ++i)
      fat_ids.push_back(u32_at(bytes_, 76 + 4 * i));
    std::uint32_t difat = u32_at(bytes_, 68);
    // Each DIFAT sector holds sector ids in all but its last four bytes, which name the next DIFAT
    // sector: 127 ids in a 512-byte sector. A DIFAT sector met twice would loop, so it is damage.
    const std::size_t per_difat = sector_size() / 4 - 1;
    std::unordered_set<std::uint32_t> seen;
    while (fat_ids.size() < fat_sectors) {
      if (!seen.insert(difat).second) throw Damaged{};
      const auto block = sector(difat);
      if (block.size() < sector_size()) throw Damaged{};
      for (std::size_t i = 0; i < per_difat && fat_ids.size() < fat_sectors; ++i)
        fat_ids.push_back(u32_at(block, 4 * i));
      difat = u32_at(block, 4 * per_difat);
    }
    for (const std::uint32_t id : fat_ids) {
      const auto block = sector(id);
      for (std::size_t at = 0; at + 4 <= block.size(); at += 4)
        fat_.push_back(u32_at(block, at));
    }
  }

  // The bytes of a chain of sectors from the start, in a sector store of the given sector size: the
  // whole chain, or its first size bytes. A chain that loops or ends short is damage.
  std::vector<std::uint8_t> chain_bytes(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                        std::size_t size_of_sector, std::optional<std::uint64_t> size,
                                        bool mini = false) const {
    std::vector<std::uint8_t> out;
    if (size) {
      // The stated size is checked against the whole file before reserve, so the reservation never
      // exceeds the file's own size.
      if (*size > bytes_.size()) throw Damaged{};
      out.reserve(*size);
    }
    std::vector<bool> visited(table.size());
    std::uint32_t id = start;
    while (!size || out.size() < *size) {
      if (id == kEndOfChain && !size) break;
      // An id past the table's end, or one already visited, is damage, so a looping chain cannot
      // run forever.
      if (id >= table.size() || visited[id]) throw Damaged{};
      visited[id] = true;
      const auto block = mini ? mini_sector(id) : sector(id);
      out.insert(out.end(), block.begin(), block.end());
      // Only the last piece a read needs may be short; a short sector before that means the file
      // ended mid-chain.
      if (block.size() < size_of_sector && (!size || out.size() < *size)) throw Damaged{};
      id = table[id];
    }
    // The last sector usually carries more than needed: a size of 1000 in 512-byte sectors reads
    // 1024 bytes and drops 24.
    if (size) out.resize(*size);
    return out;
  }

  std::span<const std::uint8_t> mini_sector(std::uint32_t id) const {
    // Mini sectors are 64 bytes each within the mini stream: id 3 spans bytes 192 to 255.
    const std::uint64_t at = std::uint64_t{id} * 64;
    if (at + 64 > mini_stream_.size()) throw Damaged{};
    return std::span(mini_stream_).subspan(at, 64);
  }

  Entry entry(std::uint32_t id) const {
    const std::uint64_t at = std::uint64_t{id} * kEntrySize;
    if (at + kEntrySize > directory_.size()) throw Damaged{};
    const std::span<const std::uint8_t> raw = std::span(directory_).subspan(at, kEntrySize);
    Entry out;
    // The stored name length is in bytes and is held to 64, the bytes before the length field;
    // reading stops at the first zero unit.
    const std::size_t name_bytes = std::min<std::size_t>(u16_at(raw, 64), 64);
    for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
      const char16_t c = u16_at(raw, i);
      if (c == 0) break;
      out.name.push_back(c);
    }
    out.type = raw[66];
    out.left = u32_at(raw, 68);
    out.right = u32_at(raw, 72);
    out.child = u32_at(raw, 76);
    out.start = u32_at(raw, 116);
    out.size = u32_at(raw, 120);
    // Only version 4 files use the high 32 bits of the size.
    if (!version3_) out.size |= std::uint64_t{u32_at(raw, 124)} << 32;
    return out;
  }

  std::vector<std::uint8_t> content(const Entry& stream) const {
    // Streams under the cutoff are chained through the mini FAT in 64-byte sectors; a stream of
    // size zero reads no sectors and gives empty content.
    if (stream.size < mini_cutoff_) return chain_bytes(mini_fat_, stream.start, 64, stream.size, true);
    return chain_bytes(fat_, stream.start, sector_size(), stream.size);
  }

  static bool same_name(std::u16string_view a, std::string_view b) {
    // Only ASCII a to z are folded, on both sides, and the lengths must match exactly, code unit
    // for byte.
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char y) {
             return upper(x) == upper(static_cast<unsigned char>(y));
           });
  }

  std::span<const std::uint8_t> bytes_;
  unsigned shift_ = 9;
  bool version3_ = true;
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<std::uint8_t> directory_;
  std::vector<std::uint8_t> mini_stream_;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> compound_file_stream(std::span<const std::uint8_t> bytes,
                                                              std::string_view name) {
  try {
    // Damage found while opening or while searching ends as nothing either way; the file is parsed
    // afresh on every call.
    return CompoundFile(bytes).stream(name);
  } catch (const Damaged&) {
    return std::nullopt;
  }
}

}  // namespace quorva::import
