#include "support/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quorva::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorva-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

db::Key test_key(std::uint8_t fill) {
  db::Key key;
  key.fill(fill);
  return key;
}

std::unique_ptr<db::Db> open_test_db(const std::filesystem::path& file) {
  auto db = db::Db::open(file, test_key());
  if (!db) {
    ADD_FAILURE() << "opening the test database failed: " << db.error().text();
    return nullptr;
  }
  return std::move(*db);
}

}  // namespace quorva::test
