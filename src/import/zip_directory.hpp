#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorva::import {

// One entry of a zip file as its central directory declares it.
struct ZipEntry {
  std::string name;
  std::uint64_t size = 0;  // uncompressed, as declared
};

// The entries of a zip file, read from its central directory alone; nothing when the bytes hold no
// readable central directory. A size given only in a ZIP64 record reads as the largest size.
std::optional<std::vector<ZipEntry>> zip_directory(std::span<const std::uint8_t> bytes);

}  // namespace quorva::import
