#include "base/mime.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quorva {
namespace {

constexpr std::string_view kUnknownType = "application/octet-stream";

// Only the kinds of file the office interface and the phone app are made of.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"ttf", "font/ttf"},
}};

bool same_letters(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The text after the last dot of the file name, or nothing when the name has no dot.
std::string_view extension_of(std::string_view path) {
  const auto name_start = path.find_last_of('/');
  const auto name = name_start == std::string_view::npos ? path : path.substr(name_start + 1);
  const auto dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

}  // namespace

std::string_view mime_type_for(std::string_view path) {
  const auto extension = extension_of(path);
  if (extension.empty()) return kUnknownType;
  for (const auto& [known, type] : kTypes) {
    if (same_letters(extension, known)) return type;
  }
  return kUnknownType;
}

}  // namespace quorva
