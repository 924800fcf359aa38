#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "import/workbook_reader.hpp"

namespace orcus {
class zip_archive;
class zip_archive_stream_blob;
}  // namespace orcus

// The readers of each workbook format and the zip parts they share; read_workbook picks one.
namespace quorva::import {

// The first sheet of an Office Open XML workbook whose parts were checked for size.
[[nodiscard]] std::expected<SheetRows, WorkbookFailure> read_xlsx(std::span<const std::uint8_t> bytes,
                                                                  const FirstSheetStarted& started);
// The first table of an OpenDocument spreadsheet whose parts were checked for size.
[[nodiscard]] std::expected<SheetRows, WorkbookFailure> read_ods(std::span<const std::uint8_t> bytes,
                                                                 const FirstSheetStarted& started);
// The first worksheet of an Excel 97-2003 workbook.
[[nodiscard]] std::expected<SheetRows, WorkbookFailure> read_xls(std::span<const std::uint8_t> bytes,
                                                                 const FirstSheetStarted& started);

// The files inside a zipped workbook, read through orcus's zip reader. The constructor throws
// orcus's error when the bytes hold no zip archive; read throws when an entry is damaged.
class ZipParts {
 public:
  explicit ZipParts(std::span<const std::uint8_t> bytes);
  ~ZipParts();
  ZipParts(const ZipParts&) = delete;
  ZipParts& operator=(const ZipParts&) = delete;
  // The entry's content, or nothing when there is no such entry.
  std::optional<std::string> read(std::string_view name) const;

 private:
  std::unique_ptr<orcus::zip_archive_stream_blob> stream_;
  std::unique_ptr<orcus::zip_archive> archive_;
};

// Parse failures inside a sheet, caught at the reader's edge.
struct SheetError {};

}  // namespace quorva::import
