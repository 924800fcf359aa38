#include "base/money.hpp"

namespace quorva {

std::string rupees(std::int64_t amount) {
  // The magnitude as unsigned, so that the most negative value has one too.
  const std::uint64_t magnitude =
      amount < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
  const std::string digits = std::to_string(magnitude);
  std::string body;
  if (digits.size() <= 3) {
    body = digits;
  } else {
    const std::size_t head = digits.size() - 3;  // digits grouped in twos, counted from the right
    std::size_t at = 0;
    const std::size_t first = head % 2 == 0 ? 2 : 1;
    body.append(digits, 0, first);
    at = first;
    while (at < head) {
      body.push_back(',');
      body.append(digits, at, 2);
      at += 2;
    }
    body.push_back(',');
    body.append(digits, head, 3);
  }
  return amount < 0 ? "-" + body : body;
}

}  // namespace quorva
