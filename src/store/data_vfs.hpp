#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorva::db {

// The engine's file layer for the centre's data: its own unix layer, with each database's log index kept
// in this process's memory (see WalIndexUse), each database file and its log kept from other processes
// while this one has them open (see FileClaim), and every failed file call noted with its errno and file.
// Registered on first use, as the engine's default, so that every connection of this process to a file
// shares its index; gives the name to open with.
const char* data_vfs();

// A file call of the engine that failed: the errno it left and the file it was for.
struct FileFault {
  int err = 0;
  std::string path;
  // A read, or an open for reading only.
  bool reading = false;
  bool opening = false;
  // The claim on a main database or its log as it opened (see FileClaim); EWOULDBLOCK: another process
  // has it; EBUSY: the database file at path was replaced while this process has its log open.
  bool claiming = false;
};

// Forgets the failed call noted on this thread: called as an engine call starts, so that what
// take_file_fault gives after it failed is that call's.
void forget_file_fault();
// The first file call that failed on this thread since forget_file_fault, if any; forgotten once given.
[[nodiscard]] std::optional<FileFault> take_file_fault();

// The errno of the failed write open behind a file (by the engine's full path) that is open read-only
// though the engine asked to write it, as the engine then opens it without a word; nothing for a file
// not open so.
[[nodiscard]] std::optional<int> write_refusal(std::string_view path);

}  // namespace quorva::db
