/*
 * Runs inside the reader program. It reads the workbook in-process and, through the started
 * callback, sends the mark on the parent pipe when the first sheet begins. It then sends one
 * answer: kRowsAnswer followed by the encoded rows, or kFailureAnswer followed by one failure
 * byte.
 */
#include "import/workbook_reply.hpp"

#include <vector>

#include "import/sheet_rows_wire.hpp"
#include "import/workbook_reader.hpp"
#include "platform/child_process.hpp"

namespace quorva::import {

int send_workbook_reply(std::span<const std::uint8_t> bytes) {
  const platform::ParentPipe pipe;
  const std::uint8_t mark[] = {kFirstSheetMark};
  // The mark's send result is ignored; only the answer's send decides the exit status.
  auto rows = read_workbook_here(bytes, [&] { (void)pipe.send(mark); });
  std::vector<std::uint8_t> answer;
  if (rows) {
    answer = encode_rows(*rows);
    answer.insert(answer.begin(), kRowsAnswer);
  } else {
    // The failure travels as its enum value in a single byte, which the parent's failure_of
    // matches back to a WorkbookFailure.
    answer = {kFailureAnswer, static_cast<std::uint8_t>(rows.error())};
  }
  return pipe.send(answer) ? 0 : 1;
}

}  // namespace quorva::import
