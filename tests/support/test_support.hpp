#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/dates.hpp"
#include "store/db.hpp"

namespace quorva::test {

// A fresh folder under the system's temporary folder, removed with its contents at the end of scope.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The tests' own data folder (tests/data in the source tree), named by the build: a compiler cache may
// write this file's name relative to the build folder.
std::filesystem::path data_folder();

// The whole content of a file as bytes (empty when it can't be read).
std::string read_file(const std::filesystem::path& path);
// Writes the bytes to a file, replacing it.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// The date of the year, month (1 to 12) and day given.
constexpr Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// The date written "YYYY-MM-DD".
inline Date on(std::string_view text) {
  return read_date(text).value();
}

// 98470 12345 behind India's code as it is dialled from the Gulf and the UK (00), from North America
// (011), and with the trunk 0 kept after +91.
inline const std::vector<std::string> kIndiaCodeForms = {
    "0091 98470 12345", "00 91 98470 12345", "011 91 98470 12345", "+91 098470 12345", "+91 0 98470 12345"};
// The sentence that refuses a parent's number written with India's code at a centre on another code.
inline std::string india_code_refusal(std::string_view code) {
  return "This number starts with +91, but this centre's WhatsApp chats open only numbers under +" +
         std::string(code) + ", so this number can't be messaged from here.";
}

// The piece written the given number of times over.
std::string repeat(std::string_view piece, std::size_t times);

// Runs work in a forked child, another process with this one's memory, and gives the number it returned;
// -1 when the child ended otherwise.
int in_another_process(const std::function<int()>& work);

// A fixed database key for tests; a second one for "another PC".
Secret32 test_key(std::uint8_t fill = 0x5a);
// Opens (creating and migrating) a database file with the test key; fails the test on error.
std::unique_ptr<db::Db> open_test_db(const std::filesystem::path& file);
// Runs the SQL through the engine directly, as another program or an earlier Quorva would have: keyed by
// the statement earlier versions used ("PRAGMA key = \"x'<hex>'\""), or plain without a key. Gives the
// first column of the last row returned ("" for none); an error fails the test.
std::string raw_exec(const std::filesystem::path& file, const Secret32& key, const std::string& sql);
std::string raw_exec(const std::filesystem::path& file, const std::string& sql);

}  // namespace quorva::test
