/*
 * Helpers for tests: a self-removing temporary folder, whole-file reads and writes, a runner for
 * work in a forked child, a fixed database key, and two ways into a database, through the
 * program's opener or straight through the SQLite engine. raw_exec runs a script on a fresh engine
 * connection and returns the first column of the last row it produced.
 */
#include "support/test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/text.hpp"

namespace quorva::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorva-test-XXXXXX").string();
  // mkdtemp fills in the six X's in place and creates the folder, so pattern becomes its path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are dropped so the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i)
    out += piece;
  return out;
}

std::filesystem::path data_folder() {
  return QUORVA_TEST_DATA_DIR;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

int in_another_process(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  // The child leaves at once, without the destructors of what it shares with this process.
  if (child == 0) ::_exit(work());
  int status = 0;
  // Waits for that exact child; a failed wait or a death by signal gives -1. Only the low 8 bits
  // of the exit code survive, so work returning 300 reads back as 44.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

Secret32 test_key(std::uint8_t fill) {
  Secret32 key;
  // Every byte holds fill, so test_key() and test_key(1) differ as two PCs' keys would.
  std::ranges::fill(key.bytes(), fill);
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

namespace {

std::string run_raw(const std::filesystem::path& file, const std::string& script) {
  sqlite3* handle = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &handle), SQLITE_OK);
  std::string last;
  auto keep_last = [](void* out, int columns, char** values, char**) {
    // Called for each row; every call overwrites last, so it ends holding the first column of the
    // final row returned, and a NULL reads as empty.
    if (columns > 0) *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "";
    return 0;
  };
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(handle, script.c_str(), keep_last, &last, &message), SQLITE_OK)
      << (message != nullptr ? message : "");
  // The engine accepts a null message here, so it is freed either way.
  sqlite3_free(message);
  sqlite3_close(handle);
  return last;
}

}  // namespace

std::string raw_exec(const std::filesystem::path& file, const Secret32& key, const std::string& sql) {
  // The key goes in as a blob literal of its bytes in lowercase hex, placed before the script so
  // it applies before any statement reads the file.
  return run_raw(file, "PRAGMA key = \"x'" + hex_lower(key.bytes()) + "'\";" + sql);
}

std::string raw_exec(const std::filesystem::path& file, const std::string& sql) {
  return run_raw(file, sql);
}

}  // namespace quorva::test
