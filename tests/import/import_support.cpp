/*
 * Builds the inputs for the import tests, either read from the committed fixtures folder or
 * assembled in memory. zip_of lays out stored entries by hand, and xlsx_parts and ods_of supply
 * the XML parts it packs. compound_file_of does the same for OLE2 containers, and encrypted_xlsx
 * and xls_of fill those with streams, the latter built from BIFF records. xlsx_of instead goes
 * through libxlsxwriter and a temporary file. csv_of and laid_out turn rows into text a test can
 * compare, one as CSV and the other from a reader's cell runs.
 */
#include "import/import_support.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/upload.hpp"
#include "support/test_support.hpp"

namespace quorva::test {
namespace {

// Computes the reflected CRC-32 that zip headers carry, byte by byte through a 256-entry table
// built once on the first call. The register starts at all ones and the result is inverted, so the
// empty string gives 0.
std::uint32_t crc32_of(std::string_view data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : data)
    crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Little-endian writers: put16 keeps the low 16 bits, and put32 writes the low half first, so
// put32(0x12345678) appends 78 56 34 12.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Appends the text's bytes as they are, with no terminator or length prefix.
void put(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

constexpr std::string_view kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

std::filesystem::path import_folder() {
  return test::data_folder() / "import";
}

}  // namespace

Bytes import_fixture(std::string_view name) {
  return bytes_of(read_file(import_folder() / name));
}

// Lists regular files other than .py files, by file name alone. The sort fixes the order, since
// directory_iterator yields entries in no set order.
std::vector<std::string> corpus_files(std::string_view folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(import_folder() / folder))
    if (entry.is_regular_file() && entry.path().extension() != ".py")
      names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string data_url(const Bytes& bytes) {
  return "data:application/octet-stream;base64," + encode_base64(bytes);
}

// Each part gets a local header followed by its raw content in out, and a matching record in
// directory that points back to that header. The directory is appended after all entries and
// closed by an end record giving its size and start. Entries are stored uncompressed, so
// compressed and uncompressed sizes match.
Bytes zip_of(const std::vector<ZipPart>& parts) {
  Bytes out;
  Bytes directory;
  for (const ZipPart& part : parts) {
    // Taken before the header is written, so it is where this entry begins; the directory record
    // stores it below.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = crc32_of(part.content);
    const auto size = static_cast<std::uint32_t>(part.content.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, 0);  // stored
    put32(out, 0);
    put32(out, crc);
    put32(out, size);
    put32(out, size);
    // Name lengths are cut to 16 bits by put16.
    put16(out, static_cast<std::uint32_t>(part.name.size()));
    put16(out, 0);
    put(out, part.name);
    put(out, part.content);

    put32(directory, 0x02014b50);
    put16(directory, 20);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, size);
    // Only the directory record takes declared_size; the local header above keeps the true size,
    // so a set value makes the two disagree.
    put32(directory, part.declared_size.value_or(size));
    put16(directory, static_cast<std::uint32_t>(part.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    put(directory, part.name);
  }
  // The directory's offset within out, read before the directory is appended, for the end record.
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // The entry count is written twice, once for this disk and once in total.
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_at);
  put16(out, 0);
  return out;
}

// Returns the parts rather than a zip; zip_of packs them. The four arguments are spliced in as raw
// XML without escaping, so they must be well-formed fragments. The workbook's one sheet, r:id
// rId1, resolves through xl/_rels/workbook.xml.rels to worksheets/sheet1.xml. rId2 and rId3 point
// at the shared strings and styles parts, which are present even when their content is empty.
std::vector<ZipPart> xlsx_parts(std::string_view sheet_data, std::string_view shared_strings,
                                std::string_view workbook_pr, std::string_view styles) {
  const std::string main(kMain);
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></"
       "Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\"?><workbook xmlns=\"" + main +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
           std::string(workbook_pr) +
           "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
       "Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId2\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
       "Target=\"sharedStrings.xml\"/>"
       "<Relationship Id=\"rId3\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
       "Target=\"styles.xml\"/></Relationships>"},
      {"xl/styles.xml",
       "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + main + "\">" + std::string(styles) + "</styleSheet>"},
      {"xl/sharedStrings.xml",
       "<?xml version=\"1.0\"?><sst xmlns=\"" + main + "\">" + std::string(shared_strings) + "</sst>"},
      {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + main + "\"><sheetData>" +
                                       std::string(sheet_data) + "</sheetData></worksheet>"},
  };
}

// The mimetype part comes first, with the media type as its stored content. content.xml wraps the
// caller's table XML, unescaped, in the office body and spreadsheet elements.
Bytes ods_of(std::string_view table_xml) {
  return zip_of({
      {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
      {"content.xml",
       "<?xml version=\"1.0\"?><office:document-content "
       "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
       "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
       "<office:body><office:spreadsheet>" +
           std::string(table_xml) + "</office:spreadsheet></office:body></office:document-content>"},
  });
}

// Writes through libxlsxwriter to rows.xlsx in a temporary folder and reads the file back.
// workbook_close is what writes the file, so it must come before the read. Empty strings are
// skipped, so those cells are absent from the sheet rather than holding empty text.
Bytes xlsx_of(const std::vector<std::vector<std::string>>& rows, bool constant_memory) {
  TempDir dir;
  const std::filesystem::path file = dir / "rows.xlsx";
  lxw_workbook_options options{};
  options.constant_memory = constant_memory ? 1 : 0;
  lxw_workbook* workbook = workbook_new_opt(file.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].empty())
        worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                               rows[r][c].c_str(), nullptr);
  workbook_close(workbook);
  return bytes_of(read_file(file));
}

// Lays out a 512-byte header, then sector 0 holding the FAT, sector 1 the directory, and from
// sector 2 on each stream padded to whole sectors, so sector n begins at byte 512 * (n + 1). The
// root entry's child is entry 1, and each stream entry links by its right sibling to the next,
// with the last linking to none.
Bytes compound_file_of(const std::vector<std::pair<std::u16string, Bytes>>& streams) {
  constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSector = 0xFFFFFFFD;
  constexpr std::size_t kSector = 512, kNormal = 4096;  // streams this long live in normal sectors
  Bytes file(kSector, 0);
  const std::uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(std::begin(signature), std::end(signature), file.begin());
  auto set16 = [](Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  auto set32 = [&](Bytes& b, std::size_t at, std::uint32_t v) {
    set16(b, at, v & 0xFFFF);
    set16(b, at + 2, v >> 16);
  };
  set16(file, 24, 0x3E);
  set16(file, 26, 3);
  set16(file, 28, 0xFFFE);
  set16(file, 30, 9);
  set16(file, 32, 6);
  set32(file, 44, 1);     // one FAT sector
  set32(file, 48, 1);     // the directory in sector 1
  set32(file, 56, 4096);  // mini stream cutoff
  set32(file, 60, kEnd);
  set32(file, 68, kEnd);
  // The header's list of FAT sectors names only sector 0; the other 108 slots are marked free.
  for (std::size_t i = 0; i < 109; ++i)
    set32(file, 76 + i * 4, i == 0 ? 0 : kFree);
  // Sector 0: the FAT; sector 1: the directory of up to three streams; then each stream's sectors.
  Bytes fat(kSector, 0xFF);
  // The FAT's own sector is marked as a FAT sector and the directory sector as a chain of one.
  // Every other slot starts free until a stream claims it.
  set32(fat, 0, kFatSector);
  set32(fat, 4, kEnd);
  Bytes directory(kSector, 0);
  // Writes directory slot index at 128 bytes each, so the 512-byte sector holds four slots. The
  // name is UTF-16 little-endian, and its byte length counts the terminator, so "Workbook" records
  // 18. The left sibling is always none.
  auto entry = [&](std::size_t index, std::u16string_view name, std::uint8_t type, std::uint32_t right,
                   std::uint32_t child, std::uint32_t start, std::uint32_t size) {
    const std::size_t at = index * 128;
    for (std::size_t i = 0; i < name.size(); ++i)
      set16(directory, at + i * 2, name[i]);
    set16(directory, at + 64, static_cast<std::uint32_t>((name.size() + 1) * 2));
    directory[at + 66] = type;
    directory[at + 67] = 1;  // black
    set32(directory, at + 68, kFree);
    set32(directory, at + 72, right);
    set32(directory, at + 76, child);
    set32(directory, at + 116, start);
    set32(directory, at + 120, size);
  };
  entry(0, u"Root Entry", 5, kFree, 1, kEnd, 0);
  Bytes content;
  std::uint32_t sector = 2;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    Bytes stream = streams[i].second;
    // Pads to whole sectors but never below 4096 bytes, so 100 bytes become 4096 and 8 sectors,
    // and 5000 bytes become 5120 and 10. The directory records the padded size.
    stream.resize(std::max(kNormal, (stream.size() + kSector - 1) / kSector * kSector));
    const auto sectors = static_cast<std::uint32_t>(stream.size() / kSector);
    // Entry i+1 gets right sibling i+2 while another stream follows, else none. Its chain starts
    // at the next unused sector.
    entry(i + 1, streams[i].first, 2, i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree,
          kFree, sector, static_cast<std::uint32_t>(stream.size()));
    // Chains the stream's sectors in order and ends the last one. A first stream of 8 sectors
    // takes 2 through 9, with sector 9 marked as the end, and the next stream starts at 10.
    for (std::uint32_t s = sector; s < sector + sectors; ++s)
      set32(fat, s * 4, s + 1 == sector + sectors ? kEnd : s + 1);
    sector += sectors;
    content.insert(content.end(), stream.begin(), stream.end());
  }
  file.insert(file.end(), fat.begin(), fat.end());
  file.insert(file.end(), directory.begin(), directory.end());
  file.insert(file.end(), content.begin(), content.end());
  return file;
}

Bytes encrypted_xlsx() {
  // Each byte is i * 7 cut to 8 bits. Both streams are 4096 bytes, so they take 8 sectors each: 2
  // to 9 and 10 to 17.
  Bytes filler(4096);
  for (std::size_t i = 0; i < filler.size(); ++i)
    filler[i] = static_cast<std::uint8_t>(i * 7);
  return compound_file_of({{u"EncryptionInfo", filler}, {u"EncryptedPackage", filler}});
}

// A 16-bit type, then the data length cut to 16 bits, both little-endian, then the data.
Bytes biff(std::uint16_t type, const Bytes& data) {
  Bytes out;
  put16(out, type);
  put16(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The Workbook stream runs: BOF, globals, the sheet entry, the globals' closing record, then the
// sheet's BOF, the sheet records and its closing record. The sheet's BOF copies the workbook's
// except for its third byte.
Bytes xls_of(const Bytes& globals, const Bytes& sheet) {
  const Bytes bof_data = {0x00, 0x06, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes sheet_bof_data = bof_data;
  sheet_bof_data[2] = 0x10;
  Bytes stream = biff(0x0809, bof_data);
  stream.insert(stream.end(), globals.begin(), globals.end());
  const std::size_t entry_size = 4 + 4 + 2 + 3;  // BOUNDSHEET: where, state and kind, the name "S"
  // entry_size totals the entry record, a 4-byte header and 9 data bytes. The added 4 skips the
  // empty closing record after it, so sheet_at lands on the sheet's BOF, counted from the start of
  // the stream.
  const std::size_t sheet_at = stream.size() + entry_size + 4;
  Bytes entry;
  put32(entry, static_cast<std::uint32_t>(sheet_at));
  entry.insert(entry.end(), {0, 0, 1, 0, 'S'});
  for (const Bytes& part :
       {biff(0x0085, entry), biff(0x000A, {}), biff(0x0809, sheet_bof_data), sheet, biff(0x000A, {})})
    stream.insert(stream.end(), part.begin(), part.end());
  return compound_file_of({{u"Workbook", stream}});
}

// Quotes a field only when it holds a quote, CR, LF or the delimiter, doubling any quotes inside,
// so a"b becomes "a""b" and an empty field stays empty. Every row ends in CRLF, including the
// last.
std::string csv_of(const std::vector<std::vector<std::string>>& rows, char delimiter) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out.push_back(delimiter);
      const std::string& field = row[c];
      if (field.find_first_of(std::string("\"\r\n") + delimiter) == std::string::npos) {
        out += field;
        continue;
      }
      out.push_back('"');
      for (const char ch : field) {
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
      }
      out.push_back('"');
    }
    out += "\r\n";
  }
  return out;
}

// Expands each row's cell runs into a dense vector. For example, a run at col 2 with span 3 grows
// the row to 5 cells, fills 2 to 4 with its text and leaves 0 and 1 empty. An unreadable run fills
// its span with kUnreadableMark instead.
LaidOutRows laid_out(const import::SheetRows& rows) {
  LaidOutRows out;
  for (const import::SheetRow& row : rows.rows) {
    std::vector<std::string> cells;
    for (const import::CellRun& run : row.cells) {
      // The row only grows, and where runs overlap, the later run's text wins.
      if (cells.size() < run.col + run.span) cells.resize(run.col + run.span);
      for (std::uint32_t i = 0; i < run.span; ++i)
        cells[run.col + i] = run.unreadable ? std::string(kUnreadableMark) : run.text;
    }
    out.emplace_back(row.line, std::move(cells));
  }
  return out;
}

}  // namespace quorva::test
