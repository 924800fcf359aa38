#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "centre_shape.hpp"

// The classes the generated centre held, as plain data: every timetable day of every batch within
// its year up to now, holidays left out, each saved at the office soon after it began with its
// register as the enrolment rule gives it on that day (joined the batch by then, and still at the
// centre or leaving it only later); about one mark in ten is an absence. Now and then another teacher
// of the subject who is free at that hour takes the class. A class without anyone on its register
// could not be saved, so it has no session.
namespace quorva::bench {

struct SessionShape {
  int batch = 0;  // index into CentreShape::batches
  std::string date;
  int teacher = 0;  // who took it: index into CentreShape::teachers
  bool substitute = false;
  std::string saved_at;
  int saved_by = 0;            // the office user who entered it: index into CentreShape::staff
  std::size_t first_mark = 0;  // its register: marks[first_mark] onwards, in register order
  std::size_t marks = 0;
};

struct MarkShape {
  int student = 0;  // index into CentreShape::students
  bool present = true;
};

struct YearSessions {
  std::vector<SessionShape> sessions;  // in the order saved
  std::vector<MarkShape> marks;
};

// The classes of year y held and saved by `now` ("YYYY-MM-DDTHH:MM:SS").
YearSessions year_sessions(const CentreShape& shape, int y, std::string_view now);

}  // namespace quorva::bench
