#pragma once
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/dates.hpp"
#include "base/errors.hpp"
#include "phone/phone.hpp"
#include "store/db.hpp"

// A teacher's classes of the office's today on the phone, and the attendance a phone sends.
namespace quorva {
class JsonWriter;
namespace platform {
class Platform;
}

enum class MarkWindow { Early, Open, Closed };

struct PhoneStudent {
  std::int64_t id = 0;
  std::string name;
  bool present = true;
};

struct PhoneClass {
  std::int64_t batch_id = 0;
  std::string code;
  std::string name;
  std::optional<std::string> room;
  std::string start_time;
  std::string end_time;
  std::string opens_at;
  std::string closes_at;
  MarkWindow window = MarkWindow::Early;
  std::optional<std::string> note;
  std::optional<std::string> saved_at;
  std::optional<std::string> saved_by;
  std::vector<PhoneStudent> students;
};

// The answer of GET /api/my-class.
struct PhoneDay {
  std::string date;
  std::string now;
  std::string teacher;
  std::optional<std::string> holiday;
  std::vector<PhoneClass> classes;
};
void write_json(JsonWriter& out, const PhoneDay& day);

// The body of POST /api/attendance; a missing field reads as empty, 0 or no one absent.
struct PhoneSave {
  std::string centre_id;
  std::int64_t batch_id = 0;
  std::string date;
  std::vector<std::int64_t> absent;
  std::string marked_at;
};

// The answer of an accepted save.
struct SaveResult {
  std::string result;  // "saved" or "kept"
  std::string message;
  std::int64_t present = 0;
  std::int64_t absent = 0;
  bool operator==(const SaveResult&) const = default;
};
void write_json(JsonWriter& out, const SaveResult& result);

// When a phone may mark a class: from 15 minutes before its start to 30 minutes after its end.
struct MarkingTimes {
  std::time_t opens = 0;
  std::time_t closes = 0;
};
// The window of a class on the date from its "HH:MM" times; nothing when either doesn't read.
std::optional<MarkingTimes> marking_window(Date date, std::string_view start, std::string_view end);
// The local "HH:MM" of a moment.
std::string clock_text(std::time_t moment);
// The phone's markedAt as a moment: only the zero-padded "YYYY-MM-DDTHH:MM:SS" of a real local moment.
std::optional<std::time_t> read_marked_at(std::string_view text);

// The teacher's classes of now's date, each with its register and window. A teacher who has left
// gets no list.
[[nodiscard]] std::expected<PhoneDay, AppError> my_classes(db::Db& db, std::int64_t teacher_id, Moment now);
// Checks a phone's save in order and saves it through the attendance module, or answers "kept" when
// the same teacher's equal or later marking is already saved.
[[nodiscard]] std::expected<SaveResult, AppError> save_from_phone(db::Db& db, platform::Platform& platform,
                                                                  const DeviceRef& device,
                                                                  const PhoneSave& save, Moment now);

}  // namespace quorva
