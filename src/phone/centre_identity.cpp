/*
 * Answers a phone before anyone signs in: the centre's lasting id, name and accent, the web
 * manifest, and the active teachers it may sign in as. ensure_centre_id makes the id once and
 * stores it, and centre_info builds on it. The two write_json overloads serialise CentreInfo and
 * PhoneTeacher for those answers.
 */
#include "phone/centre_identity.hpp"

#include <nlohmann/json.hpp>

#include "base/json_out.hpp"
#include "base/result.hpp"
#include "phone/tokens.hpp"
#include "store/settings.hpp"

namespace quorva {

void write_json(JsonWriter& out, const CentreInfo& info) {
  out.begin_object();
  out.field("centreId", info.centre_id).field("name", info.name).field("accent", info.accent);
  // The marking window's margins go with every centre answer, so phones don't fix them themselves.
  out.field("earlyMinutes", kEarlyMinutes).field("lateMinutes", kLateMinutes);
  out.end_object();
}

void write_json(JsonWriter& out, const PhoneTeacher& teacher) {
  out.begin_object();
  out.field("id", teacher.id).field("name", teacher.name).key("subjects").begin_array();
  for (const auto& subject : teacher.subjects)
    out.value(subject);
  out.end_array().field("hasPin", teacher.has_pin);
  out.end_object();
}

std::expected<std::string, AppError> ensure_centre_id(db::Db& db, platform::Platform& platform) {
  auto stored = TRY(get_setting(db, "centre.id"));
  // Once stored, the id never changes; a random one is made only when the setting is missing.
  if (stored) return std::move(*stored);
  std::string id = TRY(random_token(platform, 16));
  TRY(store_centre_id(db, id));
  return id;
}

std::expected<CentreInfo, AppError> centre_info(db::Db& db, platform::Platform& platform) {
  std::string id = TRY(ensure_centre_id(db, platform));
  auto centre = TRY(load_centre(db));
  // Before the centre is set up, the name is "Quorva" with the default accent, but the id still
  // exists.
  if (!centre) return CentreInfo{std::move(id), "Quorva", std::string(kDefaultAccent)};
  return CentreInfo{std::move(id), std::move(centre->name), std::move(centre->accent)};
}

std::string manifest_text(const std::optional<CentreProfile>& centre) {
  const std::string name = centre ? centre->name : "Attendance";
  const std::string accent = centre ? centre->accent : std::string(kDefaultAccent);
  // Plain json sorts the members in byte order of their keys, the order the manifest is written in.
  nlohmann::json manifest{
      {"background_color", "#FAFAFF"},
      {"display", "standalone"},
      {"icons",
       {{{"sizes", "192x192"}, {"src", "icons/icon-192.png"}, {"type", "image/png"}},
        {{"sizes", "512x512"}, {"src", "icons/icon-512.png"}, {"type", "image/png"}}}},
      {"name", name + " \u00b7 Attendance"},
      {"scope", "/"},
      {"short_name", "Attendance"},
      {"start_url", "/"},
      {"theme_color", accent},
  };
  // The -1 indent makes compact output. Invalid UTF-8 in the name or accent is replaced instead of
  // throwing.
  return manifest.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Groups the rows by the running id. This needs the ORDER BY to keep each teacher's rows together,
// which sorting by name, then id, ensures.
std::expected<std::vector<PhoneTeacher>, AppError> sign_in_teachers(db::Db& db) {
  // group_concat's order is unspecified on this SQLite and "|" may be part of a subject: one row per
  // subject, grouped here.
  auto q =
      TRY(db.query("SELECT t.id, t.name, t.pin_hash IS NOT NULL, s.subject FROM teachers t "
                   "LEFT JOIN teacher_subjects s ON s.teacher_id = t.id WHERE t.active = 1 "
                   "ORDER BY t.name COLLATE NOCASE, t.id, s.subject COLLATE BINARY"));
  std::vector<PhoneTeacher> teachers;
  while (TRY(q.next())) {
    const std::int64_t id = q.int64(0);
    // The LEFT JOIN gives a teacher with no subjects a single row with a NULL subject. That
    // teacher still appears, with an empty list.
    if (teachers.empty() || teachers.back().id != id)
      teachers.push_back(PhoneTeacher{id, q.text(1), {}, q.int64(2) != 0});
    auto subject = q.opt_text(3);
    // Empty subjects are skipped. For example, teacher 3 with "Art" and "Maths" comes as two rows
    // and becomes one entry with both.
    if (subject && !subject->empty()) teachers.back().subjects.push_back(std::move(*subject));
  }
  return teachers;
}

}  // namespace quorva
