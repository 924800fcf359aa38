#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

// Files that survive a power cut or a pulled drive whole or not at all: written under a temporary name,
// synced, renamed over the final name, and the folder synced.
namespace quorva::platform {

// The points of a durable write, for a test that stops the program at one of them.
enum class DurableStep { Opened, HalfWritten, Synced, Renamed };

// Writes bytes to temp_path (created or truncated, private to this user), syncs it, renames it to path
// and syncs the folder. The error is the operating system's text for the step that failed; a temporary
// file left by a failure stays where it is.
[[nodiscard]] std::expected<void, std::string> write_file_durably(const std::filesystem::path& path,
                                                                  const std::filesystem::path& temp_path,
                                                                  std::span<const std::uint8_t> bytes);
// Creates or truncates the file, writes every byte and syncs them before it is closed.
[[nodiscard]] std::expected<void, std::string> write_file_synced(const std::filesystem::path& path,
                                                                 std::span<const std::uint8_t> bytes);
// Writes every byte, going on after interruptions; 0 or the errno of the write that failed.
[[nodiscard]] int write_all(int fd, std::span<const std::uint8_t> bytes);
// Makes the folder's entries (a new, renamed or removed name) durable.
[[nodiscard]] std::expected<void, std::string> sync_folder(const std::filesystem::path& folder);

// Called at each step of every durable write; for tests only (a forked child that kills itself there).
void set_durable_step_hook(void (*hook)(DurableStep));

}  // namespace quorva::platform
