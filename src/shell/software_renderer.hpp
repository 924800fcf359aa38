#pragma once
#include <string_view>

namespace quorva {

// True when a GL renderer, as its GL_RENDERER string names it, draws on the CPU rather than a GPU.
bool is_software_renderer(std::string_view renderer);

}  // namespace quorva
