#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory.hpp"
#include "store/db.hpp"

namespace quorva::db {

// The bytes of one memory file (defined with the VFS).
struct MemoryFile;

// A database file held in memory, for a whole database image that must never be written to disk
// unencrypted. The engine here has no serialise interface, so the file lives behind a private VFS;
// every other name opened through that VFS (an ATTACH of a real path) goes on to the data's file layer.
class MemoryDatabase {
 public:
  // An empty file, open.
  [[nodiscard]] static std::expected<MemoryDatabase, DbError> create();
  // The file made of bytes [offset, offset + size) of buffer, which it takes over without a copy.
  [[nodiscard]] static std::expected<MemoryDatabase, DbError> adopt(std::vector<std::uint8_t> buffer,
                                                                    std::size_t offset, std::size_t size);
  [[nodiscard]] static std::expected<MemoryDatabase, DbError> adopt(platform::LargeBuffer buffer,
                                                                    std::size_t offset, std::size_t size);
  // The same for a file that is only read: every write to it fails, and its pages are read in place.
  [[nodiscard]] static std::expected<MemoryDatabase, DbError> adopt_read_only(platform::LargeBuffer buffer,
                                                                              std::size_t offset,
                                                                              std::size_t size);
  MemoryDatabase(MemoryDatabase&&) noexcept;
  MemoryDatabase& operator=(MemoryDatabase&&) = delete;
  // Closes the connection and lets go of the file.
  ~MemoryDatabase();

  // The connection to the file (no key).
  Db& db() { return *db_; }
  // Makes room for a file of that many bytes, so that a large copy into it need not grow it in steps.
  void reserve(std::size_t bytes);
  // Closes the connection and gives the file's bytes.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DbError> take_image() &&;

 private:
  MemoryDatabase(std::string name, std::shared_ptr<MemoryFile> file, std::unique_ptr<Db> db);
  [[nodiscard]] static std::expected<MemoryDatabase, DbError> open_file(std::shared_ptr<MemoryFile> file);
  std::string name_;
  std::shared_ptr<MemoryFile> file_;
  std::unique_ptr<Db> db_;
};

}  // namespace quorva::db
