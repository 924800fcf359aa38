/*
 * Generates a year's classes and registers as plain data from the centre shape. Every random
 * choice comes from roll_below with a key built from the day, the batch, the student and a
 * distinct tag number. year_sessions walks each non-holiday date from the year's first day up to
 * its last day or today, whichever is earlier. For each batch meeting that weekday it sets a save
 * moment, builds the register from students enrolled on that date, sometimes picks a substitute
 * through Substitutes, and assigns an office user from front_desk. A day's sessions are sorted by
 * save moment before being appended. All marks share one array, which each session slices with
 * first_mark and marks.
 */
#include "attendance_shape.hpp"

#include <algorithm>
#include <set>

#include "rolls.hpp"
#include "shape_days.hpp"

namespace quorva::bench {
namespace {

constexpr std::int64_t kSubstitutedIn = 50;  // one class in 50 is taken by a substitute
// The save offset is start + 300 + roll_below(2100) seconds: from 5 minutes up to just under 40.
constexpr int kSavedFrom = 5 * 60;           // saved 5 to 40 minutes after the class began
constexpr int kSavedWithin = 35 * 60;
// 4 + roll_below(13) gives each student an absence rate from 4 to 16 percent.
constexpr std::int64_t kLeastAbsentPercent = 4;  // each student misses 4 % to 16 % of classes
constexpr std::int64_t kAbsentPercentSpread = 13;

// Lowers ASCII letters only; every other byte is left unchanged.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The year's members of each batch in register order: by name without regard to case.
std::vector<std::vector<int>> registers(const CentreShape& shape, std::size_t y) {
  std::vector<std::vector<int>> out(shape.batches.size());
  for (std::size_t s = 0; s < shape.students.size(); ++s)
    for (const int b : shape.students[s].batches[y])
      out[static_cast<std::size_t>(b)].push_back(static_cast<int>(s));
  for (std::vector<int>& members : out)
    std::ranges::stable_sort(
        members, {}, [&](int s) { return lowered(shape.students[static_cast<std::size_t>(s)].name); });
  return out;
}

// Dates compare as text. A student is on the register from their join date onward, and is off it
// on their leaving day itself.
bool enrolled(const StudentShape& student, const YearShape& year, const std::string& date) {
  return joined_on(student, year) <= date && (!student.left_on || *student.left_on > date);
}

// Half-open ranges: a batch ending at 10:00 does not clash with one starting at 10:00. Times
// compare as text.
bool overlaps(const BatchShape& a, const BatchShape& b) {
  return a.start_time < b.end_time && b.start_time < a.end_time;
}

bool meets_on(const BatchShape& batch, int weekday) {
  return std::ranges::find(batch.days, weekday) != batch.days.end();
}

// Who may stand in for a batch's teacher on a day: another teacher of the subject whose own batches
// do not meet at that hour and who is not already standing in at that hour.
class Substitutes {
 public:
  explicit Substitutes(const CentreShape& shape) : shape_(shape) {}

  void new_day() { standing_in_.clear(); }

  // Starts at a rolled teacher and scans all teachers round-robin, taking the first one who is not
  // the batch's own teacher, teaches the subject and is free. That pick is recorded for the day.
  // If nobody qualifies, it returns the own teacher, and the caller then leaves substitute false.
  int choose(int batch, int weekday, std::int64_t key) {
    const BatchShape& b = shape_.batches[static_cast<std::size_t>(batch)];
    const auto teachers = static_cast<std::int64_t>(shape_.teachers.size());
    const std::int64_t first = roll_below(teachers, {key, 50});
    for (std::int64_t i = 0; i < teachers; ++i) {
      // With 8 teachers and first = 6, the scan visits 6, 7, 0, 1, …, 5.
      const int t = static_cast<int>((first + i) % teachers);
      if (t != b.teacher && teaches(t, b.subject) && free(t, b, weekday)) {
        standing_in_.emplace_back(t, batch);
        return t;
      }
    }
    return b.teacher;
  }

 private:
  bool teaches(int t, const std::string& subject) const {
    const auto& subjects = shape_.teachers[static_cast<std::size_t>(t)].subjects;
    return std::ranges::find(subjects, subject) != subjects.end();
  }

  // A teacher is busy if one of their own batches meets that weekday at an overlapping hour, or if
  // they already stand in for an overlapping batch that day.
  bool free(int t, const BatchShape& b, int weekday) const {
    for (const BatchShape& own : shape_.batches)
      if (own.teacher == t && meets_on(own, weekday) && overlaps(own, b)) return false;
    for (const auto& [other, batch] : standing_in_)
      if (other == t && overlaps(shape_.batches[static_cast<std::size_t>(batch)], b)) return false;
    return true;
  }

  const CentreShape& shape_;
  // Only one day's cover is held: cleared by new_day before each date.
  std::vector<std::pair<int, int>> standing_in_;  // (teacher, batch) of the day
};

}  // namespace

YearSessions year_sessions(const CentreShape& shape, int y, std::string_view now) {
  const auto yi = static_cast<std::size_t>(y);
  const YearShape& year = shape.years[yi];
  // Keeps the date part of `now`.
  const std::string today(now.substr(0, 10));
  const std::vector<std::vector<int>> members = registers(shape, yi);
  std::set<std::string> holidays;
  for (const HolidayShape& h : year.holidays)
    holidays.insert(h.date);
  const std::vector<int> desk = front_desk(shape);
  std::vector<std::int64_t> absent_percent(shape.students.size());
  for (std::size_t s = 0; s < shape.students.size(); ++s)
    absent_percent[s] =
        kLeastAbsentPercent + roll_below(kAbsentPercentSpread, {static_cast<std::int64_t>(s), 40});

  YearSessions out;
  Substitutes substitutes(shape);
  const std::string last = std::min(year.last_day, today);
  for (std::string date = year.first_day; date <= last; date = days_after(date, 1)) {
    if (holidays.contains(date)) continue;
    const int weekday = weekday_of(date);
    // The day's offset from the year start plus 1000 × y: the tenth day of year 2 gives 9 + 2000 =
    // 2009. Keys stay distinct while a year has under 1000 days.
    const std::int64_t day_key = days_between(year.first_day, date) + 1000 * y;
    substitutes.new_day();
    std::vector<SessionShape> day;
    for (std::size_t bi = 0; bi < shape.batches.size(); ++bi) {
      const BatchShape& batch = shape.batches[bi];
      if (!meets_on(batch, weekday)) continue;
      const auto b = static_cast<std::int64_t>(bi);
      SessionShape session;
      session.batch = static_cast<int>(bi);
      session.date = date;
      session.teacher = batch.teacher;
      session.saved_at = moment(date, minutes_of(batch.start_time) * 60 + kSavedFrom +
                                          static_cast<int>(roll_below(kSavedWithin, {day_key, b, 42})));
      // Classes not yet saved by `now` are skipped, so today's later classes have no session.
      if (session.saved_at > now) continue;
      session.first_mark = out.marks.size();
      for (const int s : members[bi]) {
        const auto si = static_cast<std::size_t>(s);
        if (!enrolled(shape.students[si], year, date)) continue;
        // A roll of 0–99 below the student's rate marks absence: a rate of 7 is absent on 7 of the
        // 100 values.
        const bool absent = roll_below(100, {day_key, b, s, 41}) < absent_percent[si];
        out.marks.push_back({s, !absent});
      }
      session.marks = out.marks.size() - session.first_mark;
      // The marks already pushed stay unchanged (none were pushed), and this batch gets no session
      // that day.
      if (session.marks == 0) continue;
      if (roll_below(kSubstitutedIn, {day_key, b, 43}) == 0) {
        // Key day_key × 1000 + b, separate per batch on a day.
        session.teacher = substitutes.choose(session.batch, weekday, day_key * 1000 + b);
        session.substitute = session.teacher != batch.teacher;
      }
      session.saved_by = desk[static_cast<std::size_t>(
          roll_below(static_cast<std::int64_t>(desk.size()), {day_key, b, 44}))];
      day.push_back(std::move(session));
    }
    // Stable, so classes saved at the same moment keep batch-index order.
    std::ranges::stable_sort(day, {}, &SessionShape::saved_at);
    std::ranges::move(day, std::back_inserter(out.sessions));
  }
  return out;
}

}  // namespace quorva::bench
