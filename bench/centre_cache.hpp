#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "centre_writer.hpp"

// The generated centre kept between runs of the bench program, since making it takes a while: a copy
// of its data and config folders and of the ids its rows were given, in the build folder beside the
// program. The copy is named by a hash of the program file itself, so a program built from changed
// sources (the generator, the core library, the migrations) generates its centre afresh; older copies
// are then removed. Any failure here only means generating again.
namespace quorva::bench {

class CentreCache {
 public:
  CentreCache();
  // Copies the centre kept for this program into root (which must be empty) and gives its ids; nothing
  // when there is none or it can't be read, root then left empty again.
  std::optional<WrittenCentre> restore(const std::filesystem::path& root) const;
  // Keeps a copy of the centre in root, whose database has been folded into its file, with its ids.
  void keep(const std::filesystem::path& root, const WrittenCentre& written) const;

 private:
  std::filesystem::path folder_;  // <the program's folder>/centre-cache
  std::string key_;               // the program's hash; empty when it could not be read
};

// Removes everything in the folder, leaving it empty.
void empty_folder(const std::filesystem::path& folder);

}  // namespace quorva::bench
