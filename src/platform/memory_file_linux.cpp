// Memory files on anonymous memfds: apart from the rest of the Linux platform so that the workbook
// reader program can hold one without linking the platform's other facilities.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.hpp"
#include "platform/durable_file.hpp"
#include "platform/platform_linux.hpp"
#include "platform/unique_fd.hpp"

namespace quorva::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The memfd stays open for the object's life; its /proc path reopens the same anonymous file.
class LinuxMemoryFile final : public MemoryFile {
 public:
  // Takes the descriptor over.
  explicit LinuxMemoryFile(int fd) : fd_(fd), path_("/proc/self/fd/" + std::to_string(fd)) {}
  const fs::path& path() const override { return path_; }
  std::expected<std::vector<std::uint8_t>, std::string> content() const override {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return std::unexpected(os_text(errno));
    Bytes out(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t got = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(os_text(errno));
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return out;
  }

 private:
  UniqueFd fd_;
  fs::path path_;
};

}  // namespace

std::expected<std::unique_ptr<MemoryFile>, std::string> open_memory_file(
    std::span<const std::uint8_t> content) {
  const int fd = ::memfd_create("quorva", MFD_CLOEXEC);
  if (fd < 0) return std::unexpected("Couldn't make a file in memory: " + os_text(errno));
  auto file = std::make_unique<LinuxMemoryFile>(fd);
  if (int err = write_all(fd, content); err != 0)
    return std::unexpected("Couldn't fill a file in memory: " + os_text(err));
  return file;
}

}  // namespace quorva::platform
