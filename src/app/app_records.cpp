/*
 * Writes the records of the app's commands as JSON objects with camelCase keys, nesting the centre
 * and the user inside AppInfo and SaveCentreResult, and reads the record arguments back. Each
 * decoder first checks that the value is a record, then reads its members one by one and stops at
 * the first one that fails, returning that reason. The kind of a person is read from either of the
 * two forms the JSON reader accepts.
 */
#include "app/app_records.hpp"

#include <fmt/format.h>

#include "commands/record_fields.hpp"

namespace quorva {

void write_json(JsonWriter& out, const OfficeUser& user) {
  out.begin_object()
      .field("id", user.id)
      .field("name", user.name)
      .field("role", role_text(user.role))
      .end_object();
}

void write_json(JsonWriter& out, const OfficePerson& person) {
  out.begin_object()
      .field("id", person.id)
      .field("name", person.name)
      .field("role", role_text(person.role))
      .field("jobTitle", person.job_title)
      .field("hasPin", person.has_pin)
      .field("pinLocked", person.pin_locked)
      .end_object();
}

void write_json(JsonWriter& out, const CentreProfile& centre) {
  out.begin_object()
      .field("name", centre.name)
      .field("address", centre.address)
      .field("phone", centre.phone)
      .field("accent", centre.accent)
      .field("logo", centre.logo)
      .end_object();
}

void write_json(JsonWriter& out, const AppInfo& info) {
  out.begin_object().key("centre");
  write_json(out, info.centre);
  out.key("user");
  write_json(out, info.user);
  out.field("needsOwner", info.needs_owner)
      .field("version", info.version)
      .field("encrypted", info.encrypted)
      .field("dataDir", info.data_dir)
      .field("system", info.system)
      .end_object();
}

void write_json(JsonWriter& out, const SaveCentreResult& result) {
  out.begin_object().key("centre");
  write_json(out, result.centre);
  // The shortcut becomes an object with one key: "Ok" with the shortcut's path, or "Err" with the
  // message of what failed.
  out.field("firstRun", result.first_run).key("shortcut").begin_object();
  if (result.shortcut)
    out.field("Ok", *result.shortcut);
  else
    out.field("Err", result.shortcut.error());
  // Closes the shortcut object first, then the outer record.
  out.end_object().end_object();
}

std::expected<CentreProfile, args::Reason> decode_centre_profile(const args::Json& value) {
  if (auto r = args::require_record(value, "CentreProfile"); !r) return std::unexpected(r.error());
  CentreProfile profile;
  // Every key in this table must be present as text. The table's order decides which reason comes
  // back when several are wrong: a bad name is reported before a bad phone.
  const std::pair<std::string_view, std::string*> texts[] = {{"name", &profile.name},
                                                             {"address", &profile.address},
                                                             {"phone", &profile.phone},
                                                             {"accent", &profile.accent}};
  for (const auto& [key, target] : texts) {
    auto text = args::member_text(value, key);
    if (!text) return std::unexpected(text.error());
    *target = std::move(*text);
  }
  // The logo is read as an optional text, but a failure reading it still fails the whole profile.
  auto logo = args::member_opt_text(value, "logo");
  if (!logo) return std::unexpected(logo.error());
  profile.logo = std::move(*logo);
  return profile;
}

std::expected<OwnerInput, args::Reason> decode_owner_input(const args::Json& value) {
  if (auto r = args::require_record(value, "OwnerInput"); !r) return std::unexpected(r.error());
  // Unlike the centre profile, an owner's input with a key given twice is refused before any
  // member is read.
  if (auto r = args::refuse_duplicates(value); !r) return std::unexpected(r.error());
  OwnerInput input;
  const std::pair<std::string_view, std::string*> texts[] = {
      {"name", &input.name}, {"phone", &input.phone}, {"pin", &input.pin}, {"pinAgain", &input.pin_again}};
  for (const auto& [key, target] : texts) {
    // An absent key becomes an empty text, which the owner's checks then judge; a key that is
    // present but holds no text still fails here.
    auto text = args::member_text_or(value, key, "");
    if (!text) return std::unexpected(text.error());
    *target = std::move(*text);
  }
  return input;
}

}  // namespace quorva

namespace quorva::args {
namespace {

// The kind's name: a string, or the one key of an object whose value is null (the JSON reader takes
// both forms).
std::optional<std::string> kind_name(const Json& value) {
  // "staff" gives "staff"; {"staff": null} gives "staff" too, while {"staff": 1} or an object with
  // two keys gives nothing.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
  return std::nullopt;
}

}  // namespace

std::expected<Kind, Reason> person_kind(const Json& value) {
  auto name = kind_name(value);
  // A value in neither form is a type error naming the enum.
  if (!name) return std::unexpected(invalid_type(value, "enum Kind"));
  auto kind = kind_from_text(*name);
  // A name in the right form that is no known kind: for "admin", the reason quotes "admin" and
  // lists the two accepted names.
  if (!kind)
    return std::unexpected(
        fmt::format("unknown variant {}, expected `teacher` or `staff`", quoted(Json(*name))));
  return *kind;
}

std::expected<std::optional<Kind>, Reason> kind_or_null(const Json& value) {
  return or_null(value, person_kind);
}

}  // namespace quorva::args
