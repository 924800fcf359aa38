/*
 * Lists a zip file's entries by reading only its central directory. end_record finds the
 * end-of-directory record near the tail, and zip_directory takes the entry count and the directory
 * offset from it. It then walks that many fixed-size entry headers, each followed by its name,
 * extra field and comment. Reader does every little-endian read, and fits checks each header and
 * name before they are read.
 */
#include "import/zip_directory.hpp"

#include <limits>

namespace quorva::import {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

// Little-endian reads that stay inside the bytes.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool fits(std::size_t at, std::size_t size) const {
    // Comparing size with the room left after at, rather than at + size with the total, cannot
    // wrap around.
    return at <= bytes_.size() && size <= bytes_.size() - at;
  }
  std::uint32_t u16(std::size_t at) const { return bytes_[at] | std::uint32_t{bytes_[at + 1]} << 8; }
  std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
  std::string text(std::size_t at, std::size_t size) const {
    return std::string(reinterpret_cast<const char*>(bytes_.data() + at), size);
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The end-of-directory record, searched from the end over the longest comment a zip may carry.
std::optional<std::size_t> end_record(const Reader& in) {
  if (in.size() < kEndRecordSize) return std::nullopt;
  const std::size_t last = in.size() - kEndRecordSize;
  // A comment holds at most 65,535 bytes. For 70,000 bytes the scan runs from 69,978 down to
  // 4,443; for 100 bytes it runs from 78 down to 0.
  const std::size_t first = last > kLongestComment ? last - kLongestComment : 0;
  // The loop runs from last down to first inclusive, so the record nearest the end wins.
  for (std::size_t at = last + 1; at-- > first;)
    if (in.u32(at) == kEndOfDirectory) return at;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ZipEntry>> zip_directory(std::span<const std::uint8_t> bytes) {
  const Reader in(bytes);
  const auto end = end_record(in);
  if (!end) return std::nullopt;
  const std::size_t count = in.u16(*end + 10);
  std::size_t at = in.u32(*end + 16);
  std::vector<ZipEntry> entries;
  entries.reserve(count);
  // A count of zero gives an empty list, not nothing.
  for (std::size_t i = 0; i < count; ++i) {
    if (!in.fits(at, kEntrySize) || in.u32(at) != kDirectoryEntry) return std::nullopt;
    const std::uint32_t size = in.u32(at + 24);
    const std::size_t name_size = in.u16(at + 28);
    const std::size_t extra_size = in.u16(at + 30);
    const std::size_t comment_size = in.u16(at + 32);
    if (!in.fits(at + kEntrySize, name_size)) return std::nullopt;
    entries.push_back({in.text(at + kEntrySize, name_size),
                       size == kZip64Marker ? std::numeric_limits<std::uint64_t>::max() : size});
    // The next header starts after the fixed 46 bytes and the three variable parts; an 8-byte name
    // with no extra field or comment moves at by 54.
    at += kEntrySize + name_size + extra_size + comment_size;
  }
  return entries;
}

}  // namespace quorva::import
