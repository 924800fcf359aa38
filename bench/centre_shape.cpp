#include "centre_shape.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string_view>

#include "base/dates.hpp"
#include "calendar/years.hpp"
#include "must.hpp"
#include "shape_days.hpp"

namespace quorva::bench {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

constexpr int kSubjectsPerClass = 5;
constexpr int kSections = 3;  // A, B and C of every subject of every class
constexpr std::string_view kSectionLetters = "ABC";

// A class level, its five subjects and its yearly fee per batch. A pupil's previous class is the
// one they were in a year before (both 11 and Plus One follow 10).
struct ClassLevel {
  std::string_view name;
  std::string_view code;
  std::array<std::string_view, kSubjectsPerClass> subjects;
  std::int64_t fee;
  int previous;  // index into kClasses, -1 for the first class the centre takes
};

constexpr std::array<std::string_view, kSubjectsPerClass> kLowerSubjects = {"Maths", "Science", "English",
                                                                            "Social Science", "Hindi"};
constexpr std::array<std::string_view, kSubjectsPerClass> kHighSchoolSubjects = {
    "Maths", "Physics", "Chemistry", "Biology", "English"};
constexpr std::array<std::string_view, kSubjectsPerClass> kHigherSubjects = {"Maths", "Physics", "Chemistry",
                                                                             "Biology", "Accountancy"};

constexpr ClassLevel kClasses[] = {
    {"5", "5", kLowerSubjects, 6000, -1},          {"6", "6", kLowerSubjects, 6000, 0},
    {"7", "7", kLowerSubjects, 6000, 1},           {"8", "8", kLowerSubjects, 6000, 2},
    {"9", "9", kHighSchoolSubjects, 9000, 3},      {"10", "10", kHighSchoolSubjects, 9000, 4},
    {"11", "11", kHigherSubjects, 12000, 5},       {"12", "12", kHigherSubjects, 12000, 6},
    {"Plus One", "P1", kHigherSubjects, 12000, 5}, {"Plus Two", "P2", kHigherSubjects, 12000, 8},
};
constexpr int kClassCount = static_cast<int>(std::size(kClasses));
static_assert(kClassCount * kSubjectsPerClass * kSections == kBatchesPerYear);

// How many teachers take each subject, and the further subjects some of them also teach. The counts
// share the 150 batches out at most three to a teacher.
struct SubjectStaffing {
  std::string_view subject;
  int teachers;
  std::array<std::string_view, 2> extras;
};

constexpr SubjectStaffing kStaffing[] = {
    {"Maths", 12, {"Statistics", ""}},
    {"English", 7, {"Spoken English", ""}},
    {"Physics", 7, {"Science", ""}},
    {"Chemistry", 7, {"Science", ""}},
    {"Biology", 7, {"Science", "Botany"}},
    {"Science", 5, {"", ""}},
    {"Social Science", 5, {"History", "Geography"}},
    {"Hindi", 5, {"", ""}},
    {"Accountancy", 5, {"Business Studies", "Economics"}},
};
constexpr int kMostBatchesPerTeacher = 3;

// Teachers are paid these three ways in turn.
struct PayScheme {
  std::string_view type;
  std::int64_t rate;
};
constexpr PayScheme kPaySchemes[] = {{"monthly", 25000}, {"per_class", 350}, {"per_hour", 450}};

// Three sittings a day that never overlap (the second touches the first, which is no clash), so a
// teacher's k-th batch at sitting k can never clash with another of theirs, whatever the days.
struct Sitting {
  std::string_view start;
  std::string_view end;
};
constexpr std::array<Sitting, kMostBatchesPerTeacher> kEveningSittings = {
    {{"16:00", "17:00"}, {"17:00", "18:00"}, {"18:00", "19:30"}}};
constexpr std::array<Sitting, kMostBatchesPerTeacher> kMorningSittings = {
    {{"07:00", "08:00"}, {"08:00", "09:00"}, {"09:00", "10:30"}}};

// Three days a week. Each weekday is in exactly three of the seven patterns, so about 64 batches meet
// on any day; those that meet on Sunday meet in the morning, the others in the evening.
const std::vector<std::vector<std::int64_t>> kDayPatterns = {{0, 1, 3}, {1, 2, 4}, {2, 3, 5}, {3, 4, 6},
                                                             {0, 4, 5}, {1, 5, 6}, {0, 2, 6}};

constexpr std::string_view kFirstNames[] = {
    "Aadhya", "Abhinav", "Adithya", "Akhil",    "Ameya",     "Anagha",   "Anjali", "Arjun",
    "Athira", "Devika",  "Gauri",   "Gokul",    "Hari",      "Jithin",   "Kavya",  "Keerthana",
    "Meera",  "Midhun",  "Nandana", "Nikhil",   "Niranjana", "Parvathy", "Rahul",  "Reshma",
    "Rohit",  "Sandra",  "Sneha",   "Sreehari", "Varun",     "Vishnu"};
constexpr std::string_view kParentNames[] = {
    "Suresh", "Rajesh", "Biju",    "Shaji",   "Anil",  "Sunil", "Manoj",  "Pradeep", "Jose",  "Sajan",
    "Ashraf", "Rafeeq", "Gireesh", "Prakash", "Vinod", "Latha", "Sindhu", "Beena",   "Rekha", "Shiny"};
constexpr std::string_view kSurnames[] = {"Menon",   "Nair",        "Pillai",   "Kurian",   "Joseph",
                                          "Thomas",  "Varghese",    "Raj",      "Krishnan", "Das",
                                          "Mathew",  "Abraham",     "Kumar",    "Haneef",   "Ibrahim",
                                          "Basheer", "Namboothiri", "Panicker", "Warrier",  "George"};
constexpr std::string_view kBloodGroups[] = {"A+", "A-", "B+", "B-", "AB+", "AB-", "O+", "O-"};
constexpr std::string_view kJobTitles[] = {"Office manager", "Accountant", "Receptionist", "Office assistant",
                                           "Driver"};

// Days the centre closes, as month, day and name; months before June fall in the next calendar year.
struct HolidayDay {
  unsigned month;
  unsigned day;
  std::string_view name;
};
constexpr HolidayDay kHolidayDays[] = {{8, 15, "Independence Day"},
                                       {8, 28, "First Onam"},
                                       {8, 29, "Thiruvonam"},
                                       {8, 30, "Third Onam"},
                                       {9, 5, "Sree Narayana Guru Jayanthi"},
                                       {10, 2, "Gandhi Jayanti"},
                                       {10, 21, "Vijayadashami"},
                                       {11, 1, "Kerala Piravi"},
                                       {11, 8, "Deepavali"},
                                       {12, 24, "Christmas Eve"},
                                       {12, 25, "Christmas"},
                                       {1, 1, "New Year"},
                                       {1, 26, "Republic Day"},
                                       {2, 26, "Maha Shivaratri"},
                                       {3, 20, "Eid ul-Fitr"},
                                       {3, 31, "Year-end closing"}};

std::string_view pick(std::span<const std::string_view> list, std::size_t n) {
  return list[n % list.size()];
}

std::string day_text(int calendar_year, unsigned m, unsigned d) {
  return date_text(Date{year{calendar_year}, month{m}, day{d}});
}

YearShape year_shape(int start_year) {
  const Date first{year{start_year}, month{6}, day{1}};
  const Date last{year{start_year + 1}, month{3}, day{31}};
  YearShape y{.start_year = start_year,
              .name = year_name(first, last),
              .first_day = date_text(first),
              .last_day = date_text(last),
              .holidays = {}};
  for (const HolidayDay& h : kHolidayDays)
    y.holidays.push_back(
        {day_text(h.month >= 6 ? start_year : start_year + 1, h.month, h.day), std::string(h.name)});
  return y;
}

std::vector<TeacherShape> teachers() {
  std::vector<TeacherShape> out;
  for (const SubjectStaffing& staffing : kStaffing) {
    for (int j = 0; j < staffing.teachers; ++j) {
      const auto n = out.size();
      TeacherShape t{
          .name = fmt::format("{} {}", pick(kFirstNames, n * 7 + 3), pick(kSurnames, n)),
          .phone = fmt::format("98{:08}", 47000000 + n * 13),
          .email = n % 2 == 0 ? std::optional(fmt::format("teacher{}@brightfuture.in", n + 1)) : std::nullopt,
          .joined_on = day_text(2015 + static_cast<int>(n % 10), 6, 1 + static_cast<unsigned>(n % 28)),
          .subjects = {std::string(staffing.subject)},
          .pay_type = std::string(kPaySchemes[n % std::size(kPaySchemes)].type),
          .pay_rate = kPaySchemes[n % std::size(kPaySchemes)].rate};
      for (std::size_t e = 0; e < staffing.extras.size() && e < static_cast<std::size_t>(j % 3); ++e)
        if (!staffing.extras[e].empty()) t.subjects.emplace_back(staffing.extras[e]);
      out.push_back(std::move(t));
    }
  }
  if (out.size() != kTeachers) generation_failed("teachers", "the staffing table does not add up");
  return out;
}

std::vector<StaffShape> staff() {
  std::vector<StaffShape> out;
  for (int s = 0; s < kStaff; ++s) {
    const auto n = static_cast<std::size_t>(s);
    out.push_back({.name = fmt::format("{} {}", pick(kParentNames, n * 3 + 1), pick(kSurnames, n * 7 + 2)),
                   .job_title = s < 2 ? "Director" : std::string(pick(kJobTitles, n)),
                   .access_role = s < 2 ? "owner" : "office",
                   .phone = fmt::format("97{:08}", 45000000 + n * 11),
                   .joined_on = day_text(2012 + s % 12, 4, 1 + static_cast<unsigned>(n % 28)),
                   .monthly_salary = s < 2 ? 0 : 12000 + 500 * (s % 10)});
  }
  return out;
}

// "MAT" for Maths: the first three letters in capitals.
std::string subject_code(std::string_view subject) {
  std::string code(subject.substr(0, 3));
  for (char& c : code)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return code;
}

// The teachers of a subject: its row of kStaffing and the index of its first teacher.
struct TeacherGroup {
  std::size_t row;
  int first;
};

TeacherGroup teacher_group(std::string_view subject) {
  int first = 0;
  for (std::size_t row = 0; row < std::size(kStaffing); ++row) {
    if (kStaffing[row].subject == subject) return {row, first};
    first += kStaffing[row].teachers;
  }
  generation_failed(subject, "a subject nobody teaches");
}

// Batch index of a class, subject and section in the layout.
int batch_index(int class_index, int subject, int section) {
  return (class_index * kSubjectsPerClass + subject) * kSections + section;
}

std::vector<BatchShape> batches(const std::vector<TeacherShape>& all_teachers) {
  std::vector<BatchShape> out;
  std::vector<int> taken(all_teachers.size(), 0);  // batches given to each teacher so far
  std::vector<int> given_in_subject(std::size(kStaffing), 0);
  for (int c = 0; c < kClassCount; ++c) {
    const ClassLevel& level = kClasses[c];
    for (int s = 0; s < kSubjectsPerClass; ++s) {
      for (int section = 0; section < kSections; ++section) {
        const std::string_view subject = level.subjects[static_cast<std::size_t>(s)];
        const TeacherGroup group = teacher_group(subject);
        const int teacher = group.first + given_in_subject[group.row]++ % kStaffing[group.row].teachers;
        const int sitting = taken[static_cast<std::size_t>(teacher)]++;
        if (sitting >= kMostBatchesPerTeacher) generation_failed(subject, "a teacher with too many batches");
        // Varied with the class, so a teacher's batches (same subject and section, other classes)
        // meet on different days.
        const auto& days = kDayPatterns[static_cast<std::size_t>(c + s + section) % kDayPatterns.size()];
        const bool morning = days.front() == 0;
        const Sitting& at =
            (morning ? kMorningSittings : kEveningSittings)[static_cast<std::size_t>(sitting)];
        out.push_back(
            {.code = fmt::format("B-{}-{}-{}", level.code, subject_code(subject), kSectionLetters[section]),
             .class_name = std::string(level.name),
             .subject = std::string(subject),
             .label = morning ? std::optional<std::string>("Morning") : std::nullopt,
             .teacher = teacher,
             .days = days,
             .start_time = std::string(at.start),
             .end_time = std::string(at.end),
             .room = fmt::format("Room {}", 1 + out.size() % 12),
             .capacity = section == 2 ? std::optional<std::int64_t>(120) : std::nullopt,
             .yearly_fee = level.fee,
             .plan = section});
      }
    }
  }
  return out;
}

// How many years back the centre could have taught a pupil now in this class.
int classes_below(int class_index) {
  int count = 0;
  for (int c = kClasses[class_index].previous; c >= 0; c = kClasses[c].previous)
    ++count;
  return count;
}

// Where a student stands in the layout: the class and year they were last taught in, their place
// among that class's pupils (which sets their section and subjects) and how many years they were
// taught before that one.
struct Standing {
  int last_class;
  int last_year;
  int place;
  int back;
};

// A student taught from `back` years before their last year up to it, a class lower each year back
// (no one before class 5). In each year they take two or three of the class's five subjects, all in
// one section.
StudentShape student(const std::array<YearShape, kYears>& years, int s, const Standing& at) {
  const auto n = static_cast<std::size_t>(s);
  const int section = at.place % kSections;
  const int first_subject = (at.place / kSections) % kSubjectsPerClass;
  const int subject_count = 2 + (at.place / 15) % 2;
  StudentShape out{
      .name = fmt::format("{} {}", pick(kFirstNames, n), pick(kSurnames, n / 30 + n)),
      .parent_name = fmt::format("{} {}", pick(kParentNames, n / 7), pick(kSurnames, n / 30 + n)),
      .parent_phone = fmt::format("94{:08}", 46000000 + n * 7),
      .mobile = s % 3 == 0 ? std::optional(fmt::format("8{:09}", 590000000 + n * 3)) : std::nullopt,
      .address = s % 2 == 0 ? std::optional(
                                  fmt::format("House {}, Ward {}\nKakkanad, Kochi", 1 + n % 400, 1 + n % 23))
                            : std::nullopt,
      .blood_group = s % 4 == 0 ? std::optional(std::string(pick(kBloodGroups, n / 4))) : std::nullopt,
      .msg_lang = s % 5 == 0   ? std::optional<std::string>("en")
                  : s % 5 == 1 ? std::optional<std::string>("hi")
                               : std::nullopt,
      .discount = at.place % 12 == 5 ? 500 : 0,
      .admission_date = {},
      .first_year = at.last_year - at.back,
      .left_on = std::nullopt,
      .class_in = {},
      .batches = {},
      .other_section = {}};
  out.admission_date =
      days_after(years[static_cast<std::size_t>(out.first_year)].first_day, (at.place * 7) % 75);
  int class_then = at.last_class;
  for (int y = at.last_year; y >= out.first_year; --y) {
    const auto yi = static_cast<std::size_t>(y);
    out.class_in[yi] = std::string(kClasses[class_then].name);
    for (int k = 0; k < subject_count; ++k) {
      const int subject = (first_subject + 2 * k) % kSubjectsPerClass;
      out.batches[yi].push_back(batch_index(class_then, subject, section));
      out.other_section[yi].push_back(batch_index(class_then, subject, (section + 1) % kSections));
    }
    class_then = kClasses[class_then].previous;
  }
  return out;
}

// The students at the centre now, 300 to a class; those admitted one or two years ago were there before.
StudentShape current_student(const std::array<YearShape, kYears>& years, int s) {
  const int class_now = s % kClassCount;
  const int place = s / kClassCount;  // 0 to 299 within the class
  const int back = std::min((place / kSections) % kYears, classes_below(class_now));
  return student(years, s, {class_now, kCurrentYear, place, back});
}

// Those who are gone, in groups: the pupils of 12 and Plus Two who finished in an earlier year (made
// inactive as the next year began, the day before its first day) and pupils of the lower classes who
// left in the middle of a year. Their finishing classes are taken in turn.
struct GoneGroup {
  int students;
  int last_year;
  std::span<const int> classes;  // indexes into kClasses
  bool mid_year;
};

constexpr int kTopClasses[] = {7, 9};                // 12 and Plus Two
constexpr int kLowerClasses[] = {0, 1, 2, 3, 4, 5};  // 5 to 10
constexpr GoneGroup kGoneGroups[] = {{600, 1, kTopClasses, false},
                                     {250, 0, kTopClasses, false},
                                     {75, 0, kLowerClasses, true},
                                     {75, 1, kLowerClasses, true}};

StudentShape gone_student(const std::array<YearShape, kYears>& years, int s, const GoneGroup& group, int g) {
  const int classes = static_cast<int>(group.classes.size());
  const int last_class = group.classes[static_cast<std::size_t>(g % classes)];
  const int place = g / classes;
  // Two in three of those finishing in the later year were also taught in the year before.
  const int back =
      std::min({group.last_year, classes_below(last_class), (place / kSections) % 3 == 0 ? 0 : 1});
  StudentShape out = student(years, s, {last_class, group.last_year, place, back});
  const YearShape& last = years[static_cast<std::size_t>(group.last_year)];
  out.left_on = group.mid_year
                    ? days_after(last.first_day, 100 + (g * 37) % 170)
                    : days_after(years[static_cast<std::size_t>(group.last_year + 1)].first_day, -1);
  return out;
}

}  // namespace

std::vector<int> front_desk(const CentreShape& shape) {
  constexpr std::string_view kDeskJobs[] = {"Office manager", "Accountant", "Receptionist"};
  constexpr std::size_t kDeskStaff = 4;
  std::vector<int> out;
  for (std::size_t s = 0; s < shape.staff.size() && out.size() < kDeskStaff; ++s)
    if (std::ranges::find(kDeskJobs, shape.staff[s].job_title) != std::end(kDeskJobs))
      out.push_back(static_cast<int>(s));
  if (out.size() != kDeskStaff) generation_failed("staff", "too few people at the front desk");
  return out;
}

CentreShape make_centre_shape(int current_start_year) {
  CentreShape shape;
  for (int y = 0; y < kYears; ++y)
    shape.years[static_cast<std::size_t>(y)] = year_shape(current_start_year - (kCurrentYear - y));
  shape.teachers = teachers();
  shape.staff = staff();
  shape.batches = batches(shape.teachers);
  for (int s = 0; s < kStudents; ++s)
    shape.students.push_back(current_student(shape.years, s));
  for (const GoneGroup& group : kGoneGroups)
    for (int g = 0; g < group.students; ++g)
      shape.students.push_back(gone_student(shape.years, static_cast<int>(shape.students.size()), group, g));
  if (shape.students.size() != kStudents + kGoneStudents)
    generation_failed("students", "the groups of students who left do not add up");
  return shape;
}

}  // namespace quorva::bench
