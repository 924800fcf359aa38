/*
 * Works out each person's salary line for a month and the pages built from those lines. Payees
 * come from teachers, who have a pay type and rate, and from staff with a monthly salary. Their
 * figures are classes, minutes, leave days, advances given, advances taken back in other months,
 * and any paid row. These come from per-person statements for one line, or from grouped statements
 * keyed by kind and id for the whole month. line_from joins a payee with its figures through
 * gross_pay. A paid row overrides the computed money, and every addition, subtraction and
 * multiplication checks for 64-bit overflow.
 */
#include "salary/salary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "base/money.hpp"
#include "base/result.hpp"

namespace quorva {
namespace {

// The per-person statements, one text per kind (teacher first), as the column can't be a parameter.
struct PersonSql {
  // ?1 is the person id, and ?2 and ?3 bound the month's date text.
  std::string leave_days;
  // Every advance given up to the month's last day, including those from earlier months.
  std::string advances_given;
  // Advance amounts stored by payment rows of every other month, later months included, whether
  // paid or not.
  std::string taken_back_elsewhere;
  std::string paid_row;
  std::string leave_dates;
  std::string exists;
};

// `table` names the person table, used only by the existence check. `col` is the person's column
// in the other tables.
PersonSql person_sql(std::string_view table, std::string_view col) {
  return {
      .leave_days =
          fmt::format("SELECT count(*) FROM unpaid_leave WHERE {} = ?1 AND date >= ?2 AND date < ?3", col),
      .advances_given = fmt::format(
          "SELECT coalesce(sum(amount), 0) FROM salary_advances WHERE {} = ?1 AND given_on <= ?2", col),
      .taken_back_elsewhere = fmt::format(
          "SELECT coalesce(sum(advances), 0) FROM salary_payments WHERE {} = ?1 AND month <> ?2", col),
      .paid_row = fmt::format("SELECT id, gross, deductions, advances, net, paid_at FROM salary_payments "
                              "WHERE {} = ?1 AND month = ?2 AND paid_at IS NOT NULL",
                              col),
      .leave_dates = fmt::format(
          "SELECT date FROM unpaid_leave WHERE {} = ?1 AND date >= ?2 AND date < ?3 ORDER BY date", col),
      .exists = fmt::format("SELECT count(*) FROM {} WHERE id = ?1", table),
  };
}

const PersonSql& sql_for(Kind kind) {
  // Built once per kind on first call.
  static const PersonSql teacher = person_sql("teachers", "teacher_id");
  static const PersonSql staff = person_sql("staff", "staff_id");
  return kind == Kind::Teacher ? teacher : staff;
}

// Minutes come from the leading "HH" and "MM" of the session times. For example, 09:30 to 11:00
// gives 660 − 570 = 90. With no sessions, both the count and the coalesced sum are 0.
constexpr std::string_view kTeacherClasses =
    "SELECT count(*), coalesce(sum((CAST(substr(end_time, 1, 2) AS INTEGER) * 60 "
    "+ CAST(substr(end_time, 4, 2) AS INTEGER)) - (CAST(substr(start_time, 1, 2) AS INTEGER) * 60 "
    "+ CAST(substr(start_time, 4, 2) AS INTEGER))), 0) "
    "FROM sessions WHERE teacher_id = ?1 AND date >= ?2 AND date < ?3";

// The month's figures of everybody at once, as the statements above give them one person at a time.
constexpr std::string_view kMonthClasses =
    "SELECT teacher_id, count(*), coalesce(sum((CAST(substr(end_time, 1, 2) AS INTEGER) * 60 "
    "+ CAST(substr(end_time, 4, 2) AS INTEGER)) - (CAST(substr(start_time, 1, 2) AS INTEGER) * 60 "
    "+ CAST(substr(start_time, 4, 2) AS INTEGER))), 0) "
    "FROM sessions WHERE date >= ?1 AND date < ?2 GROUP BY teacher_id";
// Each row has either teacher_id or staff_id set, so grouping on both gives one row per person.
constexpr std::string_view kMonthLeave =
    "SELECT teacher_id, staff_id, count(*) FROM unpaid_leave WHERE date >= ?1 AND date < ?2 "
    "GROUP BY teacher_id, staff_id";
constexpr std::string_view kMonthAdvancesGiven =
    "SELECT teacher_id, staff_id, coalesce(sum(amount), 0) FROM salary_advances WHERE given_on <= ?1 "
    "GROUP BY teacher_id, staff_id";
// Like the per-person statement, this includes later months.
constexpr std::string_view kMonthTakenElsewhere =
    "SELECT teacher_id, staff_id, coalesce(sum(advances), 0) FROM salary_payments WHERE month <> ?1 "
    "GROUP BY teacher_id, staff_id";
// The paid row's own columns start at index 2, after the two person columns.
constexpr std::string_view kMonthPaidRows =
    "SELECT teacher_id, staff_id, id, gross, deductions, advances, net, paid_at FROM salary_payments "
    "WHERE month = ?1 AND paid_at IS NOT NULL";

// Active teachers, and any who took a class of the month or have a payment row for it.
constexpr std::string_view kTeacherPayees =
    "SELECT t.id, t.name, t.pay_type, t.pay_rate FROM teachers t WHERE t.active = 1 "
    "OR EXISTS (SELECT 1 FROM sessions s WHERE s.teacher_id = t.id AND s.date >= ?1 AND s.date < ?2) "
    "OR EXISTS (SELECT 1 FROM salary_payments p WHERE p.teacher_id = t.id AND p.month = ?3) "
    "ORDER BY t.name COLLATE NOCASE";
// One person on the month's list, by the same conditions as the whole list.
constexpr std::string_view kOneTeacherPayee =
    "SELECT t.id, t.name, t.pay_type, t.pay_rate FROM teachers t WHERE t.id = ?4 AND (t.active = 1 "
    "OR EXISTS (SELECT 1 FROM sessions s WHERE s.teacher_id = t.id AND s.date >= ?1 AND s.date < ?2) "
    "OR EXISTS (SELECT 1 FROM salary_payments p WHERE p.teacher_id = t.id AND p.month = ?3))";
// ?1 is the month key and ?2 the id. This uses the same conditions as kStaffPayees: active with a
// salary above zero, or holding a payment row for the month.
constexpr std::string_view kOneStaffPayee =
    "SELECT s.id, s.name, coalesce(s.job_title, 'Office staff'), s.monthly_salary FROM staff s "
    "WHERE s.id = ?2 AND ((s.active = 1 AND s.monthly_salary > 0) "
    "OR EXISTS (SELECT 1 FROM salary_payments p WHERE p.staff_id = s.id AND p.month = ?1))";
// Rowid order gives subjects in the order they were entered.
constexpr std::string_view kAllTeacherSubjects =
    "SELECT teacher_id, subject FROM teacher_subjects ORDER BY rowid";
// An inactive or unsalaried staff member stays listed for a month in which they have a payment
// row, paid or not.
constexpr std::string_view kStaffPayees =
    "SELECT s.id, s.name, coalesce(s.job_title, 'Office staff'), s.monthly_salary FROM staff s "
    "WHERE (s.active = 1 AND s.monthly_salary > 0) "
    "OR EXISTS (SELECT 1 FROM salary_payments p WHERE p.staff_id = s.id AND p.month = ?1) "
    "ORDER BY s.name COLLATE NOCASE";

std::expected<std::int64_t, DbError> one_count(db::Db& db, const std::string& sql, auto... args) {
  // A NULL result counts as 0.
  return TRY(db.one_int(sql, args...)).value_or(0);
}

// units × rate + half of per, divided by per toward zero: the pay for `units` at `rate` for every `per` of
// them, to the nearest rupee with halves up; nothing when a step leaves 64 bits.
std::optional<std::int64_t> pay_for(std::int64_t units, std::int64_t rate, std::int64_t per) {
  // For example, 45 minutes at ₹50 per 60 gives (2250 + 30) / 60 = 38, so 37.5 rounds up. `per`
  // must not be 0, and the callers here pass 60, 1 or 26.
  std::int64_t product = 0;
  if (__builtin_mul_overflow(units, rate, &product) || __builtin_add_overflow(product, per / 2, &product))
    return std::nullopt;
  return product / per;
}

// Minutes as hours: whole when they make whole hours, else one decimal (fmt rounds the binary value
// half to even: 75 minutes give 1.2, 27 give 0.5).
std::string hours_text(std::int64_t minutes) {
  // For example, 120 minutes gives "2", not "2.0".
  if (minutes % 60 == 0) return std::to_string(minutes / 60);
  return fmt::format("{:.1f}", static_cast<double>(minutes) / 60.0);
}

// The payees a query gives: a teacher's row is id, name, pay type, rate; a staff member's id, name,
// title, monthly salary. A teacher's title is built from their subjects in the order they were entered,
// all teachers' read at once.
std::expected<std::vector<Payee>, DbError> read_payees(db::Db& db, Kind kind, db::Query& q) {
  std::vector<Payee> payees;
  while (TRY(q.next())) {
    const bool teacher = kind == Kind::Teacher;
    payees.push_back({.kind = kind,
                      .id = q.int64(0),
                      .name = q.text(1),
                      .title = teacher ? "Teacher" : q.text(2),
                      .pay_type = teacher ? q.text(2) : "monthly",
                      .rate = q.int64(3)});
  }
  // Staff titles come from the query itself, so only teachers need their subjects read.
  if (kind == Kind::Staff || payees.empty()) return payees;
  std::unordered_map<std::int64_t, std::string> subjects;
  auto subjects_q = TRY(db.query(kAllTeacherSubjects));
  while (TRY(subjects_q.next())) {
    // operator[] creates an empty list the first time a teacher id appears.
    std::string& list = subjects[subjects_q.int64(0)];
    // Subjects are joined with ", ", for example "Maths, Physics".
    list += (list.empty() ? "" : ", ") + subjects_q.text(1);
  }
  for (Payee& payee : payees)
    if (const auto found = subjects.find(payee.id); found != subjects.end())
      payee.title = "Teacher · " + found->second;
  return payees;
}

std::expected<std::vector<Payee>, DbError> teacher_payees(db::Db& db, const MonthSpan& month) {
  const TextRange range = month_text_range(month.key);
  // The month range binds ?1 and ?2, and the month key binds ?3.
  auto q = TRY(db.query(kTeacherPayees, range.low, range.high, month.key));
  return read_payees(db, Kind::Teacher, q);
}

std::expected<std::vector<Payee>, DbError> staff_payees(db::Db& db, const MonthSpan& month) {
  auto q = TRY(db.query(kStaffPayees, month.key));
  return read_payees(db, Kind::Staff, q);
}

// The person when the month's list holds them: the list's own conditions, for one id, so that marking
// one salary paid doesn't work out everybody's.
std::expected<std::optional<Payee>, DbError> payee_of(db::Db& db, Kind kind, std::int64_t id,
                                                      const MonthSpan& month) {
  std::vector<Payee> found;
  if (kind == Kind::Teacher) {
    const TextRange range = month_text_range(month.key);
    // The id binds ?4, after the three month parameters shared with the full list.
    auto q = TRY(db.query(kOneTeacherPayee, range.low, range.high, month.key, id));
    found = TRY(read_payees(db, kind, q));
  } else {
    auto q = TRY(db.query(kOneStaffPayee, month.key, id));
    found = TRY(read_payees(db, kind, q));
  }
  // Nobody matched, so the person isn't on this month's list.
  if (found.empty()) return std::optional<Payee>{};
  return std::move(found.front());
}

// What a person's line is worked out from: the month's classes and leave, the advances given up to the
// month's end and those taken back in other months, and the month's paid row.
struct PaidRow {
  // The paid row's id and paid_at, as shown on the line.
  PaidInfo info;
  std::int64_t gross = 0;
  // The stored leave deduction.
  std::int64_t deductions = 0;
  std::int64_t advances = 0;
  std::int64_t net = 0;
};

struct PayFigures {
  std::int64_t classes = 0;
  std::int64_t minutes = 0;
  std::int64_t leave_days = 0;
  std::int64_t given = 0;
  std::int64_t taken_elsewhere = 0;
  // Present only for a row with paid_at set.
  std::optional<PaidRow> paid;
};

// The paid row's columns from `first`: id, gross, deductions, advances, net, paid_at.
PaidRow read_paid_row(const db::Query& q, int first) {
  // `first` is 0 for the per-person statement and 2 for the grouped one, whose first two columns
  // are the person ids.
  return {.info = {.id = q.int64(first), .paid_at = q.text(first + 5)},
          .gross = q.int64(first + 1),
          .deductions = q.int64(first + 2),
          .advances = q.int64(first + 3),
          .net = q.int64(first + 4)};
}

AppError salary_too_large(std::string_view name) {
  return AppError::failed(fmt::format("The salary figures of {} are too large to add up.", name));
}

// a − b, or nothing when it leaves 64 bits.
std::optional<std::int64_t> minus(std::int64_t a, std::int64_t b) {
  RupeeSum difference;
  difference += a;
  difference -= b;
  // value() is empty when any step overflowed.
  return difference.value();
}

// The line, or too_large when stored figures (a restored or hand-edited database can hold any) would
// wrap into a plausible but false amount.
std::expected<SalaryLine, AppError> line_from(const Payee& payee, const PayFigures& figures) {
  SalaryLine line;
  line.kind = payee.kind;
  line.id = payee.id;
  line.name = payee.name;
  line.title = payee.title;
  line.pay_type = payee.pay_type;
  line.rate = payee.rate;
  line.classes = figures.classes;
  line.minutes = figures.minutes;
  line.leave_days = figures.leave_days;
  // The pay is worked out even for a paid line, because the basis text always reflects the current
  // classes, hours or leave.
  std::optional<GrossPay> pay =
      gross_pay(payee.pay_type, payee.rate, line.classes, line.minutes, line.leave_days);
  // Advances still owed before this month: everything given up to month end, minus what every
  // other month took back.
  const auto owed = minus(figures.given, figures.taken_elsewhere);
  if (!pay || !owed) return std::unexpected(salary_too_large(payee.name));
  line.basis = std::move(pay->basis);
  // If other months took back more than was given, nothing counts as outstanding, rather than a
  // negative amount.
  const std::int64_t outstanding = std::max<std::int64_t>(*owed, 0);
  // A paid month shows its stored money figures exactly, even if the computed ones have changed
  // since.
  if (figures.paid) {
    line.gross = figures.paid->gross;
    line.leave_deduction = figures.paid->deductions;
    line.advances = figures.paid->advances;
    line.net = figures.paid->net;
    line.paid = figures.paid->info;
  } else {
    const auto earned = minus(pay->gross, pay->leave_deduction);
    if (!earned) return std::unexpected(salary_too_large(payee.name));
    line.gross = pay->gross;
    line.leave_deduction = pay->leave_deduction;
    // The take-back is capped at what the month earned. For example, with ₹3000 outstanding and
    // ₹20000 earned, advances are 3000 and net is 17000. With ₹25000 outstanding, advances are
    // 20000 and net is 0.
    line.advances = std::min(outstanding, *earned);
    line.net = *earned - line.advances;
  }
  // The advance still owed after this month's take-back. In the second example above, that leaves
  // ₹5000 for later months.
  const auto left = minus(outstanding, line.advances);
  if (!left) return std::unexpected(salary_too_large(payee.name));
  line.advance_left = *left;
  return line;
}

// One person's figures by the person's own statements.
std::expected<PayFigures, DbError> person_figures(db::Db& db, const Payee& payee, const MonthSpan& month) {
  const PersonSql& sql = sql_for(payee.kind);
  const TextRange range = month_text_range(month.key);
  PayFigures figures;
  // Staff have no classes, so their classes and minutes stay 0.
  if (payee.kind == Kind::Teacher) {
    auto q = TRY(db.query(kTeacherClasses, payee.id, range.low, range.high));
    if (TRY(q.next())) {
      figures.classes = q.int64(0);
      figures.minutes = q.int64(1);
    }
  }
  figures.leave_days = TRY(one_count(db, sql.leave_days, payee.id, range.low, range.high));
  // The month's last day bounds given_on inclusively.
  figures.given = TRY(one_count(db, sql.advances_given, payee.id, date_text(month.last)));
  figures.taken_elsewhere = TRY(one_count(db, sql.taken_back_elsewhere, payee.id, month.key));
  auto paid = TRY(db.query(sql.paid_row, payee.id, month.key));
  // Reads only a row with paid_at set, which matches what mark_paid and unmark_paid treat as paid.
  if (TRY(paid.next())) figures.paid = read_paid_row(paid, 0);
  return figures;
}

// Everybody's figures of the month, a grouped statement per figure; by kind and id.
using MonthFigures = std::map<std::pair<Kind, std::int64_t>, PayFigures>;

// Each grouped row starts with teacher_id and staff_id, one of them set; `add` takes the row's figure.
template <typename Add, typename... Args>
std::expected<void, DbError> add_grouped(db::Db& db, MonthFigures& figures, std::string_view sql, Add add,
                                         const Args&... args) {
  auto q = TRY(db.query(sql, args...));
  while (TRY(q.next())) {
    // operator[] creates the person's figures on first sight. A row with both ids NULL is skipped.
    if (!q.is_null(0)) add(figures[{Kind::Teacher, q.int64(0)}], q);
    if (!q.is_null(1)) add(figures[{Kind::Staff, q.int64(1)}], q);
  }
  return {};
}

std::expected<MonthFigures, DbError> month_figures(db::Db& db, const MonthSpan& month) {
  const TextRange range = month_text_range(month.key);
  MonthFigures figures;
  {
    // Classes are the only figure kept by teacher_id alone, so they are read without add_grouped.
    auto q = TRY(db.query(kMonthClasses, range.low, range.high));
    while (TRY(q.next())) {
      PayFigures& teacher = figures[{Kind::Teacher, q.int64(0)}];
      teacher.classes = q.int64(1);
      teacher.minutes = q.int64(2);
    }
  }
  TRY(add_grouped(
      db, figures, kMonthLeave, [](PayFigures& f, const db::Query& q) { f.leave_days = q.int64(2); },
      range.low, range.high));
  TRY(add_grouped(
      db, figures, kMonthAdvancesGiven, [](PayFigures& f, const db::Query& q) { f.given = q.int64(2); },
      date_text(month.last)));
  TRY(add_grouped(
      db, figures, kMonthTakenElsewhere,
      [](PayFigures& f, const db::Query& q) { f.taken_elsewhere = q.int64(2); }, month.key));
  TRY(add_grouped(
      db, figures, kMonthPaidRows, [](PayFigures& f, const db::Query& q) { f.paid = read_paid_row(q, 2); },
      month.key));
  return figures;
}

// Teachers come first, then staff, each in case-insensitive name order as their queries give them.
std::expected<std::vector<SalaryLine>, AppError> lines_of(db::Db& db, const MonthSpan& month) {
  std::vector<Payee> payees = TRY(teacher_payees(db, month));
  std::vector<Payee> staff = TRY(staff_payees(db, month));
  payees.insert(payees.end(), std::make_move_iterator(staff.begin()), std::make_move_iterator(staff.end()));
  const MonthFigures figures = TRY(month_figures(db, month));
  std::vector<SalaryLine> lines;
  lines.reserve(payees.size());
  for (const Payee& payee : payees) {
    const auto found = figures.find({payee.kind, payee.id});
    // A payee with no figures at all gets zero counts and no paid row. A figures error for any one
    // payee fails the whole list.
    lines.push_back(TRY(line_from(payee, found == figures.end() ? PayFigures{} : found->second)));
  }
  return lines;
}

}  // namespace

std::string_view person_column(Kind kind) {
  return kind == Kind::Teacher ? "teacher_id" : "staff_id";
}

// Also answers the month's key, first and last days, which the statements bind.
std::expected<MonthSpan, AppError> month_range(std::string_view month) {
  auto read = read_month_strict(month);
  if (!read) return std::unexpected(AppError::failed("Pick a month."));
  return std::move(*read);
}

std::expected<bool, AppError> person_exists(db::Db& db, Kind kind, std::int64_t id) {
  // True when the person's row exists in its table, whether active or not.
  return TRY(one_count(db, sql_for(kind).exists, id)) > 0;
}

std::optional<GrossPay> gross_pay(std::string_view pay_type, std::int64_t rate, std::int64_t classes,
                                  std::int64_t minutes, std::int64_t leave_days) {
  // Per-hour pay is minutes × rate / 60, rounded to the nearest rupee. For example, 90 minutes at
  // ₹400 gives (36000 + 30) / 60 = 600.
  if (pay_type == "per_hour") {
    const auto gross = pay_for(minutes, rate, 60);
    if (!gross) return std::nullopt;
    return GrossPay{.basis = fmt::format("{} hours × ₹{}", hours_text(minutes), rupees(rate)),
                    .gross = *gross,
                    .leave_deduction = 0};
  }
  if (pay_type == "per_class") {
    // With `per` at 1, half of it is 0, so this is just classes × rate with an overflow check.
    const auto gross = pay_for(classes, rate, 1);
    if (!gross) return std::nullopt;
    return GrossPay{.basis = fmt::format("{} class{} × ₹{}", classes, classes == 1 ? "" : "es", rupees(rate)),
                    .gross = *gross,
                    .leave_deduction = 0};
  }
  // One day of leave costs a 26th of the month's pay; 26 days or more cost all of it.
  const auto days_pay = pay_for(std::min<std::int64_t>(leave_days, 26), rate, 26);
  if (!days_pay) return std::nullopt;
  // Any pay type that is neither "per_hour" nor "per_class" is paid monthly, staff included.
  std::string basis =
      leave_days < 1 ? "Monthly"
                     : fmt::format("Monthly · {} day{} unpaid leave", leave_days, leave_days == 1 ? "" : "s");
  // Gross stays the full rate, and only the deduction shrinks it. For example, ₹30000 with 1 day
  // of leave deducts (30000 + 13) / 26 = 1154. The min keeps the deduction from exceeding the
  // rate.
  return GrossPay{.basis = std::move(basis), .gross = rate, .leave_deduction = std::min(rate, *days_pay)};
}

std::expected<SalaryLine, AppError> compute_salary_line(db::Db& db, const Payee& payee,
                                                        const MonthSpan& month) {
  return line_from(payee, TRY(person_figures(db, payee, month)));
}

std::expected<std::vector<SalaryLine>, AppError> salary_lines(db::Db& db, std::string_view month) {
  const MonthSpan span = TRY(month_range(month));
  return lines_of(db, span);
}

std::expected<SalaryLine, AppError> salary_line_of(db::Db& db, Kind kind, std::int64_t id,
                                                   std::string_view month) {
  // The month is validated before the payee lookup, so a malformed month gives "Pick a month.".
  const MonthSpan span = TRY(month_range(month));
  const std::optional<Payee> payee = TRY(payee_of(db, kind, id, span));
  // This message is what mark_paid and unmark_paid pass on for a person who isn't listed.
  if (!payee) return std::unexpected(AppError::failed("That person isn't on this month's salary list."));
  return compute_salary_line(db, *payee, span);
}

std::expected<std::vector<Advance>, AppError> month_advances(db::Db& db, std::string_view month) {
  // Advances given within the month itself, unlike the salary figures, which count everything up
  // to month end.
  const TextRange range = month_text_range(month);
  std::vector<Advance> advances;
  // Newest first, with the later id first on the same day. The name comes from whichever join
  // matched.
  auto q = TRY(db.query(
      "SELECT a.id, a.teacher_id, a.staff_id, coalesce(t.name, s.name), a.amount, a.given_on, a.note "
      "FROM salary_advances a LEFT JOIN teachers t ON t.id = a.teacher_id "
      "LEFT JOIN staff s ON s.id = a.staff_id "
      "WHERE a.given_on >= ?1 AND a.given_on < ?2 ORDER BY a.given_on DESC, a.id DESC",
      range.low, range.high));
  while (TRY(q.next())) {
    // An advance is a teacher's when teacher_id is set. Otherwise staff_id gives the person.
    const bool teacher = !q.is_null(1);
    advances.push_back({.id = q.int64(0),
                        .kind = teacher ? Kind::Teacher : Kind::Staff,
                        .person_id = teacher ? q.int64(1) : q.int64(2),
                        .name = q.opt_text(3).value_or(""),
                        .amount = q.int64(4),
                        .given_on = q.text(5),
                        .note = q.opt_text(6)});
  }
  return advances;
}

std::expected<std::vector<std::string>, AppError> leave_dates(db::Db& db, Kind kind, std::int64_t id,
                                                              std::string_view month) {
  std::vector<std::string> dates;
  // A month not of the strict form matches no date; read as a pattern it could match them all.
  if (!read_month_strict(month)) return dates;
  const TextRange range = month_text_range(month);
  auto q = TRY(db.query(sql_for(kind).leave_dates, id, range.low, range.high));
  while (TRY(q.next()))
    dates.push_back(q.text(0));
  return dates;
}

std::expected<std::pair<std::int64_t, std::int64_t>, AppError> unpaid_salary_total(db::Db& db,
                                                                                   std::string_view month) {
  RupeeSum total;
  std::int64_t people = 0;
  const std::vector<SalaryLine> lines = TRY(salary_lines(db, month));
  for (const SalaryLine& line : lines) {
    // Paid lines and lines with nothing to pay are left out, both from the total and from the
    // count of people.
    if (line.paid || line.net <= 0) continue;
    total += line.net;
    ++people;
  }
  // An overflowing sum is refused rather than shown wrapped.
  if (!total.value())
    return std::unexpected(AppError::failed("The unpaid salaries are too large to add up."));
  // The answer is the total of unpaid net pay and the number of people owed it.
  return std::make_pair(*total.value(), people);
}

std::expected<SalaryPage, AppError> salary_page(db::Db& db, const std::optional<std::string>& month,
                                                Date today) {
  SalaryPage page;
  // The current month's key is the first seven characters of today's date text.
  page.this_month = date_text(today).substr(0, 7);
  // Without a month, the page shows the current one. An invalid month fails at salary_lines,
  // before advances are read.
  page.month = month.value_or(page.this_month);
  page.lines = TRY(salary_lines(db, page.month));
  page.advances = TRY(month_advances(db, page.month));
  return page;
}

}  // namespace quorva
