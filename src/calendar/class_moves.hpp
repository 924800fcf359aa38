#pragma once
#include <optional>
#include <string>
#include <string_view>

// How a class name moves up at the start of a new academic year, and the order classes are listed in.
namespace quorva {

// The class its students go to next year, or nothing when they leave the centre.
std::optional<std::string> next_class(std::string_view class_name);
// True when class a is listed before class b: by the number its digits make, then by its lower-case text.
bool class_order(std::string_view a, std::string_view b);

}  // namespace quorva
