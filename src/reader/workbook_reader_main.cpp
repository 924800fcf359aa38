// quorva-workbook-reader: reads the workbook on stdin and sends its first sheet's rows on stdout. The
// program starts it for every workbook upload (import/workbook_child.cpp): orcus has read some damaged
// files out of bounds, so the readers run here, small, limited and apart from the program's memory.
// Its one argument is the pid of the program that started it.
#include <cstdlib>

#include "import/workbook_reply.hpp"
#include "platform/child_process.hpp"

int main(int argc, char* argv[]) {
  using namespace quorva;
  if (!platform::limit_this_process(platform::starter_of(argc, argv), import::kReaderMemory)) return 2;
  int status = 70;
  try {
    if (auto bytes = platform::read_parent_input()) status = import::send_workbook_reply(*bytes);
  } catch (...) {
  }
  // No exit handlers: the libraries' static state may be what a damaged file broke.
  std::_Exit(status);
}
