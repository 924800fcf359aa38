#pragma once
#include <expected>
#include <optional>
#include <string>

#include "app/centre.hpp"
#include "app/roles.hpp"
#include "base/json_out.hpp"
#include "commands/args.hpp"
#include "commands/records.hpp"

// The records of the app's commands and how each is written, and the record arguments they read.
namespace quorva {

// The answer of app_info.
struct AppInfo {
  std::optional<CentreProfile> centre;
  std::optional<OfficeUser> user;
  bool needs_owner;
  std::string version;
  bool encrypted;
  std::string data_dir;
  // The PC's operating system, for the interface's texts that differ between systems.
  std::string system;
};

// The answer of save_centre; shortcut holds the shortcut's path or the message of what failed.
struct SaveCentreResult {
  CentreProfile centre;
  bool first_run;
  std::expected<std::string, std::string> shortcut;
};

// The argument of owner_create; absent keys are empty texts.
struct OwnerInput {
  std::string name;
  std::string phone;
  std::string pin;
  std::string pin_again;
};

void write_json(JsonWriter& out, const OfficeUser& user);
void write_json(JsonWriter& out, const OfficePerson& person);
void write_json(JsonWriter& out, const CentreProfile& centre);
void write_json(JsonWriter& out, const AppInfo& info);
void write_json(JsonWriter& out, const SaveCentreResult& result);

std::expected<CentreProfile, args::Reason> decode_centre_profile(const args::Json& value);
std::expected<OwnerInput, args::Reason> decode_owner_input(const args::Json& value);

}  // namespace quorva

namespace quorva::args {

// "teacher" or "staff", or an object with that one key and a null value.
std::expected<Kind, Reason> person_kind(const Json& value);
std::expected<std::optional<Kind>, Reason> kind_or_null(const Json& value);

}  // namespace quorva::args
