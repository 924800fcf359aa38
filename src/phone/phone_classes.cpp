/*
 * Builds a teacher's day of classes for the phone and saves attendance sent from the phone.
 * my_classes first takes today from the PC's local clock and checks that the teacher still works
 * here. It then turns each of the day's classes into a PhoneClass with its marking window and any
 * note. save_from_phone runs a fixed series of checks before handing a submission to
 * save_attendance: centre, phone status, teacher, the phone's time and date, age, ownership, the
 * class's window and any earlier save. Times are whole seconds of local time, and a marking window
 * runs from 15 minutes before a class starts to 30 minutes after it ends.
 */
#include "phone/phone_classes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "attendance/attendance.hpp"
#include "attendance/saving.hpp"
#include "base/dates.hpp"
#include "base/json_out.hpp"
#include "base/result.hpp"
#include "calendar/batches.hpp"
#include "calendar/years.hpp"
#include "phone/centre_identity.hpp"

namespace quorva {
namespace {

// Seconds: the window opens 15 minutes before the start time and closes 30 minutes after the end
// time.
constexpr std::time_t kOpensBefore = 900;
constexpr std::time_t kClosesAfter = 1800;
// A phone clock up to 5 minutes ahead of the PC is tolerated. A class date 8 or more days before
// today is refused, so one 7 days back still goes through.
constexpr std::time_t kClockAhead = 300;
constexpr int kOldestDays = 8;

std::string_view window_text(MarkWindow window) {
  switch (window) {
    case MarkWindow::Open:
      return "open";
    case MarkWindow::Closed:
      return "closed";
    case MarkWindow::Early:
      break;
  }
  return "early";
}

// Local time as "YYYY-MM-DDTHH:MM:SS", always 19 characters; the other helpers cut this form with
// substr and compare it as text.
std::string local_stamp(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  char text[24];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

std::optional<std::time_t> at_clock(Date date, std::string_view clock) {
  // Accepts only "H:MM" or "HH:MM" made of digits and colons: the first colon must sit at index 1
  // or 2 with exactly two characters after it. "9:05" is padded to "09:05" and read as
  // "…T09:05:00" on the given date; whether the digits form a real time is left to read_moment.
  const auto colon = clock.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || clock.size() != colon + 3)
    return std::nullopt;
  if (!std::all_of(clock.begin(), clock.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); }))
    return std::nullopt;
  const std::string padded = (colon == 1 ? "0" : "") + std::string(clock);
  return read_moment(date_text(date) + "T" + padded + ":00");
}

AppError refused(std::string message) {
  return AppError::failed(std::move(message));
}

// The teacher's name while they still work here.
std::expected<std::string, AppError> working_teacher(db::Db& db, std::int64_t teacher_id) {
  // A missing teacher and one whose active is 0 are refused with different messages.
  auto q = TRY(db.query("SELECT name, active FROM teachers WHERE id = ?1", teacher_id));
  if (!TRY(q.next())) return std::unexpected(refused("That person is no longer on the staff list."));
  std::string name = q.text(0);
  if (q.int64(1) == 0) return std::unexpected(refused(name + " is marked as no longer working here."));
  return name;
}

// Only the first note that applies is shown, checked in this order: the sheet's own problem, a
// save by another teacher, a save that exists while the batch's teacher no longer matches, and an
// empty batch.
std::optional<std::string> class_note(const Sheet& sheet, std::int64_t teacher_id) {
  if (sheet.problem) return sheet.problem;
  if (sheet.session && sheet.session->teacher_id != teacher_id)
    return sheet.session->teacher_name + " took this class.";
  if (sheet.session && sheet.batch.teacher_id != teacher_id)
    return std::string("The office has changed this class. Ask the office to update it.");
  if (sheet.students.empty()) return std::string("No students are in this batch today.");
  return std::nullopt;
}

std::expected<PhoneClass, AppError> phone_class(db::Db& db, const DayClass& day_class,
                                                std::int64_t teacher_id, Date today, Moment now) {
  // The day list read the batch as get_batch does; the phone shows no "Taken by" choices.
  const Sheet sheet = TRY(load_register(db, day_class.batch, today, today));
  const auto window = marking_window(today, sheet.start_time, sheet.end_time);
  // A class whose start or end time can't be read fails this call, and through TRY in my_classes
  // it fails the whole day.
  if (!window) return std::unexpected(refused("This class has no time set."));
  PhoneClass out;
  out.batch_id = day_class.batch.id;
  out.code = day_class.batch.code;
  out.name = day_class.batch.name;
  out.room = day_class.batch.room;
  out.start_time = sheet.start_time;
  out.end_time = sheet.end_time;
  out.opens_at = clock_text(window->opens);
  out.closes_at = clock_text(window->closes);
  // Both ends are inclusive: a now exactly at opens or at closes counts as open.
  out.window = now < std::chrono::system_clock::from_time_t(window->opens)    ? MarkWindow::Early
               : now > std::chrono::system_clock::from_time_t(window->closes) ? MarkWindow::Closed
                                                                              : MarkWindow::Open;
  out.note = class_note(sheet, teacher_id);
  if (sheet.session) {
    out.saved_at = sheet.session->saved_at;
    // A save not made from a phone is shown as made by the office.
    out.saved_by = sheet.session->from_phone ? sheet.session->teacher_name : std::string("the office");
  }
  for (const SheetStudent& student : sheet.students)
    if (!student.left) out.students.push_back({student.id, student.name, student.present});
  return out;
}

// Of two markings by the same teacher the later wins: true when the saved one is not older.
bool saved_is_newer(const SessionInfo& session, std::time_t marked_at, std::string_view marked_text) {
  // Ties go to the saved marking, so a phone resending the same marking gets "kept" instead of a
  // second save. When saved_at can't be read as a moment, the raw texts are compared instead.
  if (const auto saved = read_moment(session.saved_at)) return *saved >= marked_at;
  return session.saved_at >= marked_text;
}

SaveResult kept(const BatchRow& batch, const SessionInfo& session) {
  const std::string who = session.from_phone ? "this or another phone" : "the office";
  // Characters 11–15 of a stamp such as "…T14:05:00" are "14:05". A saved_at shorter than 16
  // characters passes an empty time to show_time.
  const std::string time = show_time(session.saved_at.size() >= 16 ? session.saved_at.substr(11, 5) : "");
  // The counts come from the existing save, so the phone reports what was kept, not what it sent.
  return {"kept", fmt::format("{} was already saved by {} at {}.", batch.code, who, time), session.present,
          session.absent};
}

}  // namespace

void write_json(JsonWriter& out, const PhoneDay& day) {
  out.begin_object();
  out.field("date", day.date)
      .field("now", day.now)
      .field("teacher", day.teacher)
      .field("holiday", day.holiday);
  out.key("classes").begin_array();
  for (const PhoneClass& c : day.classes) {
    out.begin_object();
    out.field("batchId", c.batch_id).field("code", c.code).field("name", c.name).field("room", c.room);
    out.field("startTime", c.start_time).field("endTime", c.end_time);
    out.field("opensAt", c.opens_at).field("closesAt", c.closes_at).field("window", window_text(c.window));
    out.field("note", c.note).field("savedAt", c.saved_at).field("savedBy", c.saved_by);
    out.key("students").begin_array();
    for (const PhoneStudent& s : c.students) {
      out.begin_object();
      out.field("id", s.id).field("name", s.name).field("present", s.present);
      out.end_object();
    }
    out.end_array().end_object();
  }
  out.end_array().end_object();
}

void write_json(JsonWriter& out, const SaveResult& result) {
  out.begin_object();
  out.field("result", result.result).field("message", result.message);
  out.field("present", result.present).field("absent", result.absent);
  out.end_object();
}

std::optional<MarkingTimes> marking_window(Date date, std::string_view start, std::string_view end) {
  const auto starts = at_clock(date, start);
  const auto ends = at_clock(date, end);
  if (!starts || !ends) return std::nullopt;
  // With start "16:00" and end "17:00", the window runs from 15:45 to 17:30. If either time can't
  // be read, there is no window.
  return MarkingTimes{*starts - kOpensBefore, *ends + kClosesAfter};
}

std::string clock_text(std::time_t moment) {
  // Characters 11–15 of the local stamp, that is "HH:MM".
  return local_stamp(moment).substr(11, 5);
}

std::optional<std::time_t> read_marked_at(std::string_view text) {
  // Read leniently and compared as text, "…T9:05:00" would sort after "…T16:00:00".
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T') return std::nullopt;
  const auto moment = read_moment(text);
  // The round trip through local_stamp must reproduce the text exactly. Unpadded or out-of-range
  // fields are therefore refused instead of normalised, and every accepted text has the same fixed
  // width.
  if (!moment || local_stamp(*moment) != text) return std::nullopt;
  return moment;
}

std::expected<PhoneDay, AppError> my_classes(db::Db& db, std::int64_t teacher_id, Moment now) {
  const std::time_t now_seconds = std::chrono::system_clock::to_time_t(now);
  // Today is the PC's local date at now.
  const Date today = *read_date(local_stamp(now_seconds).substr(0, 10));
  std::string teacher = TRY(working_teacher(db, teacher_id));
  const Year year = TRY(current_year(db, today));
  const AttendanceDay day = TRY(teacher_day_classes(db, year.id, teacher_id, today, today));
  PhoneDay out{date_text(today), clock_text(now_seconds), std::move(teacher), day.holiday, {}};
  for (const DayClass& day_class : day.classes)
    out.classes.push_back(TRY(phone_class(db, day_class, teacher_id, today, now)));
  return out;
}

std::expected<SaveResult, AppError> save_from_phone(db::Db& db, platform::Platform& platform,
                                                    const DeviceRef& device, const PhoneSave& save,
                                                    Moment now) {
  const std::time_t now_seconds = std::chrono::system_clock::to_time_t(now);
  const Date today = *read_date(local_stamp(now_seconds).substr(0, 10));
  // The checks run in a fixed order, and the first failure is the message the phone gets; the
  // centre is checked before anything about the phone itself.
  if (TRY(ensure_centre_id(db, platform)) != save.centre_id)
    return std::unexpected(
        refused("This attendance was marked for a different centre, so it wasn't saved here."));
  if (device.status == DeviceStatus::Pending)
    return std::unexpected(refused("This phone is still waiting for the office to approve it."));
  if (device.status == DeviceStatus::Rejected)
    return std::unexpected(refused("The office has blocked this phone."));
  // A phone whose teacher is gone or marked inactive is refused even when approved.
  TRY(working_teacher(db, device.teacher_id));
  const auto marked_at = read_marked_at(save.marked_at);
  if (!marked_at)
    return std::unexpected(
        refused("The phone sent a time Quorva doesn't understand. Update the phone's date and time."));
  // In whole seconds: a Moment can't hold a markedAt past April 2262, and as markedAt has no fraction,
  // the fraction of now can't change the answer.
  if (*marked_at - kClockAhead > now_seconds)
    return std::unexpected(
        refused("The phone's clock is ahead of the office PC. Set the phone's date and time to automatic."));
  const auto date = read_date(save.date);
  if (!date) return std::unexpected(refused("The phone sent a date Quorva doesn't understand."));
  // The class date must be the date part of markedAt, which is already known to be 19 characters,
  // so a marking can't be filed under another day.
  if (date_text(*date) != save.marked_at.substr(0, 10))
    return std::unexpected(refused("The class date and the time it was marked don't match."));
  // Age is counted in whole days from the class date to today: 7 passes, 8 is refused.
  if ((std::chrono::sys_days(today) - std::chrono::sys_days(*date)).count() >= kOldestDays)
    return std::unexpected(refused(fmt::format(
        "This was marked on {} and is too old to send from the phone. Ask the office to enter it.",
        show_date(date_text(*date)))));
  const BatchRow batch = TRY(get_batch(db, save.batch_id, today));
  // The class must belong to the phone's teacher as get_batch reads the batch for today.
  if (batch.teacher_id != device.teacher_id)
    return std::unexpected(refused(batch.code + " isn't your class. You can mark only your own classes."));
  const Sheet sheet = TRY(load_sheet(db, batch.id, *date, today));
  if (sheet.problem) return std::unexpected(refused(*sheet.problem));
  const auto window = marking_window(*date, sheet.start_time, sheet.end_time);
  if (!window) return std::unexpected(refused("This class has no time set."));
  // Only the time of marking must fall inside the window for the class's date, ends included; a
  // marking made in time is still accepted when it arrives after the window closes.
  if (*marked_at < window->opens || *marked_at > window->closes)
    return std::unexpected(refused(
        fmt::format("{} can be marked on the phone from {} to {}. Ask the office to enter it.", batch.code,
                    show_time(clock_text(window->opens)), show_time(clock_text(window->closes)))));
  if (sheet.session) {
    // Another teacher's save is never overwritten from the phone. The same teacher's save is
    // replaced only by a strictly later marking.
    if (sheet.session->teacher_id != device.teacher_id)
      return std::unexpected(
          refused(sheet.session->teacher_name + " took this class, so the office keeps its attendance."));
    if (saved_is_newer(*sheet.session, *marked_at, save.marked_at)) return kept(batch, *sheet.session);
  }
  const SaveInput input{batch.id, date_text(*date), batch.teacher_id, save.absent};
  // PhoneMark passes the phone's markedAt text and the device id along with the save.
  const Sheet saved = TRY(save_attendance(db, input, today, PhoneMark{save.marked_at, device.id}));
  // Counts are taken from the sheet that save_attendance returns: absent is each student not
  // present, and present is the rest.
  const auto absent = static_cast<std::int64_t>(std::count_if(
      saved.students.begin(), saved.students.end(), [](const SheetStudent& s) { return !s.present; }));
  const auto present = static_cast<std::int64_t>(saved.students.size()) - absent;
  return SaveResult{"saved", fmt::format("{}: {} present, {} absent", batch.code, present, absent), present,
                    absent};
}

}  // namespace quorva
