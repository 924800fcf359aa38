#pragma once
#include <orcus/sax_ns_parser.hpp>
#include <orcus/xml_namespace.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the readers of zipped XML workbooks share: a SAX handler that keeps each element's attributes
// until its start (the parser gives them first), and one parse of a part through orcus's parser.
namespace quorva::import {

inline bool namespace_is(orcus::xmlns_id_t ns, std::string_view uri) {
  return ns != nullptr && std::string_view(ns) == uri;
}

inline bool namespace_in(orcus::xmlns_id_t ns, std::span<const std::string_view> uris) {
  for (const std::string_view uri : uris)
    if (namespace_is(ns, uri)) return true;
  return false;
}

class XmlHandler {
 public:
  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void attribute(std::string_view, std::string_view) {}
  void attribute(const orcus::sax_ns_parser_attribute& attr) {
    attributes_.push_back({attr.ns, std::string(attr.name), std::string(attr.value)});
  }
  void end_element(const orcus::sax_ns_parser_element&) {}
  void characters(std::string_view, bool) {}

 protected:
  // The value of the current element's attribute of this local name in one of these namespaces, or
  // without a namespace when none is given.
  std::optional<std::string> attribute_value(std::string_view name,
                                             std::span<const std::string_view> uris = {}) const {
    for (const Attribute& attr : attributes_) {
      if (attr.name != name) continue;
      if (uris.empty() ? attr.ns == nullptr : namespace_in(attr.ns, uris)) return attr.value;
    }
    return std::nullopt;
  }
  // Called by a handler at the end of its start_element.
  void forget_attributes() { attributes_.clear(); }

 private:
  struct Attribute {
    orcus::xmlns_id_t ns;
    std::string name;
    std::string value;
  };
  std::vector<Attribute> attributes_;
};

// Parses the XML with the handler; orcus's parse error leaves as an exception.
template <class Handler>
void parse_xml(std::string_view xml, Handler& handler) {
  orcus::xmlns_repository repository;
  orcus::xmlns_context context = repository.create_context();
  orcus::sax_ns_parser<Handler> parser(xml.data(), xml.size(), context, handler);
  parser.parse();
}

}  // namespace quorva::import
