#include "shell/software_renderer.hpp"

#include <algorithm>
#include <string>

#include "base/text.hpp"

namespace quorva {
namespace {

// Names that only the CPU renderers put in their string, lower-cased. A bare "LLVM" is no sign:
// AMD's and VMware's GPU drivers name it too, as the shader compiler they use.
constexpr std::string_view kSoftwareNames[] = {
    "llvmpipe",                       // Mesa's usual one; also inside virgl's and zink's strings
    "softpipe",                       // Mesa's reference renderer
    "software rasterizer",            // Mesa's before Gallium
    "swiftshader",                    // Google's, as some containers ship it
    "microsoft basic render driver",  // WSL's device when the PC has no GPU
};

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  const std::string lower = lower_ascii(renderer);
  return std::ranges::any_of(kSoftwareNames, [&](std::string_view name) { return lower.contains(name); });
}

}  // namespace quorva
