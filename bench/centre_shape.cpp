#include "centre_shape.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <span>
#include <string_view>

#include "base/dates.hpp"
#include "must.hpp"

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
constexpr std::array<Sitting, kMostBatchesPerTeacher> kWeekendSittings = {
    {{"07:00", "08:00"}, {"08:00", "09:00"}, {"09:00", "10:30"}}};

// Two or three days a week; the last meets on Saturday and Sunday mornings.
const std::vector<std::vector<std::int64_t>> kDayPatterns = {{1, 3, 5}, {2, 4, 6}, {1, 4},
                                                             {2, 5},    {3, 6},    {0, 6}};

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

std::string days_after(const std::string& first, int days) {
  const auto date = read_date(first);
  return date_text(Date{std::chrono::sys_days{*date} + std::chrono::days{days}});
}

YearShape year_shape(int start_year) {
  YearShape y{.start_year = start_year,
              .first_day = day_text(start_year, 6, 1),
              .last_day = day_text(start_year + 1, 3, 31),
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
        const bool weekend = days.front() == 0;
        const Sitting& at =
            (weekend ? kWeekendSittings : kEveningSittings)[static_cast<std::size_t>(sitting)];
        out.push_back(
            {.code = fmt::format("B-{}-{}-{}", level.code, subject_code(subject), kSectionLetters[section]),
             .class_name = std::string(level.name),
             .subject = std::string(subject),
             .label = weekend ? std::optional<std::string>("Weekend") : std::nullopt,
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

// Every student is at the centre now; those admitted one or two years ago were there before, a class
// lower each year back (no one before class 5). In each year a student takes two or three of the
// class's five subjects, all in one section.
StudentShape student(const std::array<YearShape, kYears>& years, int s) {
  const auto n = static_cast<std::size_t>(s);
  const int class_now = s % kClassCount;
  const int place = s / kClassCount;  // 0 to 299 within the class
  const int section = place % kSections;
  const int first_subject = (place / kSections) % kSubjectsPerClass;
  const int subject_count = 2 + (place / 15) % 2;

  const int back = std::min((place / kSections) % kYears, classes_below(class_now));  // years here before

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
      .discount = place % 12 == 5 ? 500 : 0,
      .admission_date = {},
      .first_year = kCurrentYear - back,
      .class_in = {},
      .batches = {},
      .other_section = {}};
  out.admission_date =
      days_after(years[static_cast<std::size_t>(out.first_year)].first_day, (place * 7) % 75);
  int class_then = class_now;
  for (int y = kCurrentYear; y >= out.first_year; --y) {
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

}  // namespace

CentreShape make_centre_shape(int current_start_year) {
  CentreShape shape;
  for (int y = 0; y < kYears; ++y)
    shape.years[static_cast<std::size_t>(y)] = year_shape(current_start_year - (kCurrentYear - y));
  shape.teachers = teachers();
  shape.staff = staff();
  shape.batches = batches(shape.teachers);
  for (int s = 0; s < kStudents; ++s)
    shape.students.push_back(student(shape.years, s));
  return shape;
}

}  // namespace quorva::bench
