/*
 * Reads the first sheet of a workbook in this process, choosing the format from the bytes rather
 * than a file name. Input that starts with the compound-file signature goes to read_xls. Anything
 * else must be a zip: its directory is read, any part declaring more than kLargestPart is refused,
 * and zip_format picks read_ods or read_xlsx. ZipParts wraps orcus's zip reader, both for the
 * mimetype check here and for the format readers.
 */
#include "import/workbook_reader.hpp"

#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "import/workbook_formats.hpp"
#include "import/zip_directory.hpp"

namespace quorva::import {
namespace {

constexpr std::array<std::uint8_t, 8> kOle2Signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::string_view kOdsMimeType = "application/vnd.oasis.opendocument.spreadsheet";

enum class Format { Xls, Xlsx, Ods };

bool has_entry(const std::vector<ZipEntry>& entries, std::string_view name) {
  return std::ranges::any_of(entries, [&](const ZipEntry& entry) { return entry.name == name; });
}

// A zip is an OpenDocument spreadsheet by its mimetype entry, an Office Open XML workbook (also a
// macro-enabled one, which orcus's own detection misses) by its workbook part.
std::optional<Format> zip_format(std::span<const std::uint8_t> bytes, const std::vector<ZipEntry>& entries) {
  // The mimetype entry counts only when its content starts with the spreadsheet type. Another
  // OpenDocument zip without xl/workbook.xml ends as CantOpen.
  if (has_entry(entries, "mimetype")) {
    // Building a ZipParts loads the archive and may throw. The try around zip_format turns that
    // into CantOpen.
    const std::optional<std::string> mime = ZipParts(bytes).read("mimetype");
    if (mime && mime->starts_with(kOdsMimeType)) return Format::Ods;
  }
  if (has_entry(entries, "xl/workbook.xml")) return Format::Xlsx;
  return std::nullopt;
}

std::expected<SheetRows, WorkbookFailure> read_zipped(std::span<const std::uint8_t> bytes,
                                                      const FirstSheetStarted& started) {
  // The directory and declared sizes are checked before orcus opens anything, so an oversized part
  // is never inflated.
  const auto entries = zip_directory(bytes);
  if (!entries) return std::unexpected(WorkbookFailure::CantOpen);
  // orcus inflates a whole part into memory at the size the part declares.
  if (std::ranges::any_of(*entries, [](const ZipEntry& entry) { return entry.size > kLargestPart; }))
    return std::unexpected(WorkbookFailure::CantOpen);
  std::optional<Format> format;
  try {
    format = zip_format(bytes, *entries);
  } catch (const std::exception&) {
    return std::unexpected(WorkbookFailure::CantOpen);
  }
  if (format == Format::Ods) return read_ods(bytes, started);
  if (format == Format::Xlsx) return read_xlsx(bytes, started);
  return std::unexpected(WorkbookFailure::CantOpen);
}

}  // namespace

// stream_ must be declared before archive_ so that it is built first and destroyed last, because
// the archive holds a pointer to it.
ZipParts::ZipParts(std::span<const std::uint8_t> bytes)
    : stream_(std::make_unique<orcus::zip_archive_stream_blob>(bytes.data(), bytes.size())),
      archive_(std::make_unique<orcus::zip_archive>(stream_.get())) {
  archive_->load();
}

// The destructor is defined here, where the orcus types are complete, because the header only
// forward-declares them.
ZipParts::~ZipParts() = default;

std::optional<std::string> ZipParts::read(std::string_view name) const {
  std::vector<unsigned char> buffer;
  if (!archive_->read_file_entry(name, buffer)) return std::nullopt;
  return std::string(buffer.begin(), buffer.end());
}

std::expected<SheetRows, WorkbookFailure> read_workbook_here(std::span<const std::uint8_t> bytes,
                                                             const FirstSheetStarted& started) {
  // Input shorter than the eight signature bytes skips the comparison and goes to the zip path.
  if (bytes.size() >= kOle2Signature.size() &&
      std::ranges::equal(bytes.first(kOle2Signature.size()), kOle2Signature))
    return read_xls(bytes, started);
  return read_zipped(bytes, started);
}

}  // namespace quorva::import
