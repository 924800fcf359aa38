/*
 * Keeps the generated centre's data and config folders, plus a JSON file of its row ids, in a
 * folder beside the bench program, named by a hash of the program file. The constructor finds the
 * program through /proc/self/exe and sets the folder and key. `restore` reads ids.json into a
 * WrittenCentre and then copies the folders into root. `keep` copies root into a folder suffixed
 * with the process id, writes the ids there, renames it into place and deletes every other entry
 * in the cache folder. An empty key makes both do nothing.
 */
#include "centre_cache.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <string_view>
#include <vector>

namespace quorva::bench {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kIdsFile = "ids.json";
constexpr std::string_view kFolders[] = {"data", "config"};

// A hash of the whole file, in hexadecimal; empty when it can't be read.
std::string file_hash(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  std::uint64_t hash = 0xcbf29ce484222325u;
  // Reads 1 MiB chunks and mixes each chunk's std::hash into the running value; chunk boundaries
  // depend only on the file's size, so an unchanged file gives the same key.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    hash = (hash ^ std::hash<std::string_view>{}({chunk.data(), got})) * 0x100000001b3u;
  }
  // A read that stopped before end of file counts as unreadable; the empty result then turns the
  // cache off.
  if (!in.eof()) return {};
  return fmt::format("{:016x}", hash);
}

// The paths in a folder; none when it can't be read.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code error;
  // Iteration stops at the first error, so a folder that fails part way gives only the entries
  // read so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    out.push_back(it->path());
  return out;
}

// The database's log files are left behind: the copy is taken after the log was folded in.
bool copy_folder(const fs::path& from, const fs::path& to) {
  std::error_code error;
  if (!fs::is_directory(from, error)) return false;
  fs::create_directories(to, error);
  if (error) return false;
  fs::permissions(to, fs::status(from, error).permissions(), error);  // the data folder is private
  for (const fs::path& entry : entries(from)) {
    const std::string name = entry.filename().string();
    if (name.ends_with("-wal") || name.ends_with("-shm")) continue;
    // Recurses into subfolders; the first failed copy returns false, leaving the files copied so
    // far in place.
    const bool copied = fs::is_directory(entry, error) ? copy_folder(entry, to / name)
                                                       : fs::copy_file(entry, to / name, error);
    if (!copied || error) return false;
  }
  return true;
}

// The key names here must match those centre_of reads back.
Json ids_of(const WrittenCentre& written) {
  Json years = Json::array();
  for (const WrittenYear& y : written.years)
    years.push_back(
        {{"id", y.id}, {"batches", y.batch_ids}, {"payments", y.payment_ids}, {"sessions", y.session_ids}});
  return {{"teachers", written.teacher_ids},
          {"staff", written.staff_ids},
          {"students", written.student_ids},
          {"pinHash", written.pin_hash},
          {"years", years}};
}

// Throws a Json exception for any missing key or wrong type; restore treats that as no kept copy.
WrittenCentre centre_of(const Json& ids) {
  WrittenCentre written;
  ids.at("teachers").get_to(written.teacher_ids);
  ids.at("staff").get_to(written.staff_ids);
  ids.at("students").get_to(written.student_ids);
  ids.at("pinHash").get_to(written.pin_hash);
  for (const Json& y : ids.at("years")) {
    WrittenYear year;
    y.at("id").get_to(year.id);
    y.at("batches").get_to(year.batch_ids);
    y.at("payments").get_to(year.payment_ids);
    y.at("sessions").get_to(year.session_ids);
    written.years.push_back(std::move(year));
  }
  return written;
}

}  // namespace

void empty_folder(const fs::path& folder) {
  std::error_code ignored;
  for (const fs::path& entry : entries(folder))
    fs::remove_all(entry, ignored);
}

CentreCache::CentreCache() {
  std::error_code error;
  // On error the key stays empty, so restore and keep do nothing for this run.
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return;
  folder_ = program.parent_path() / "centre-cache";
  key_ = file_hash(program);
}

std::optional<WrittenCentre> CentreCache::restore(const fs::path& root) const {
  if (key_.empty()) return std::nullopt;
  const fs::path kept = folder_ / key_;
  std::ifstream in(kept / kIdsFile);
  if (!in) return std::nullopt;
  // Parses without throwing; malformed JSON yields a discarded value instead.
  const Json ids = Json::parse(in, nullptr, false);
  if (ids.is_discarded()) return std::nullopt;
  std::optional<WrittenCentre> written;
  try {
    written = centre_of(ids);
  } catch (const Json::exception&) {  // a damaged copy
    return std::nullopt;
  }
  // The ids are parsed before anything is copied, so a damaged ids file leaves root untouched; a
  // failed folder copy empties root again.
  for (const std::string_view name : kFolders) {
    if (copy_folder(kept / name, root / name)) continue;
    empty_folder(root);
    return std::nullopt;
  }
  return written;
}

void CentreCache::keep(const fs::path& root, const WrittenCentre& written) const {
  if (key_.empty()) return;
  std::error_code ignored;
  // Made under a name of its own and then renamed, so that no run ever reads half a copy.
  const fs::path making = folder_ / fmt::format("{}.{}", key_, getpid());
  bool made = true;
  for (const std::string_view name : kFolders)
    made = made && copy_folder(root / name, making / name);
  if (made) {
    std::ofstream out(making / kIdsFile);
    out << ids_of(written).dump();
    // Only a successful flush lets the copy be renamed into place.
    made = static_cast<bool>(out.flush());
  }
  if (made) {
    // The old copy is removed first because renaming onto a folder that is not empty fails.
    fs::remove_all(folder_ / key_, ignored);  // a copy that could not be used
    fs::rename(making, folder_ / key_, ignored);
  }
  // Clears a half-made copy after a failure; after a successful rename this path no longer exists.
  fs::remove_all(making, ignored);
  // Removes every entry but the current key, including copies from other builds and folders still
  // being made under a process id.
  for (const fs::path& entry : entries(folder_))
    if (entry.filename() != key_) fs::remove_all(entry, ignored);
}

}  // namespace quorva::bench
