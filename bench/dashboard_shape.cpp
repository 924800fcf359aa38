/*
 * Fills the benchmark database with what the dashboard reads on top of the generated centre.
 * write_dashboard_rows locks the app database and runs one transaction that locks two PINs, then
 * records this month's salary payments, then tops the audit log up to kAuditRows rows. Each audit
 * row's kind is drawn by weight from kKinds using the row number n. A Picks built from the same n
 * chooses the people, batch and amounts named in that row's detail. Rows are stamped oldest first
 * across three years that end at the current time.
 */
#include "dashboard_shape.hpp"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "rolls.hpp"
#include "store/transaction.hpp"

namespace quorva::bench {
namespace {

using Json = nlohmann::json;

// One audit row to write.
struct AuditRow {
  std::string actor_kind = "staff";
  std::optional<std::int64_t> actor_id;
  std::optional<std::int64_t> device_id;
  // A view, not a copy: every action passed in is a string literal, from the kKinds lambdas or the
  // ternary choosing between two backup actions, so the view stays valid after the row is built.
  std::string_view action;
  // entity and entity_id stay empty except for payment and salary rows, which set them after
  // staff_row returns and use the row number n as the id.
  std::optional<std::string> entity;
  std::optional<std::int64_t> entity_id;
  std::optional<std::string> detail;
};

// Dumps on one line with no indent. The replace handler substitutes invalid UTF-8 instead of
// throwing, and ensure_ascii false keeps characters like the middle dot as written.
std::string compact(const Json& detail) {
  return detail.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The names and ids a row is about, picked by the row's number.
class Picks {
 public:
  // Holds references to both shapes, so a Picks must not outlive them. Each row's generation
  // builds a fresh one in write_audit_mix.
  Picks(const CentreShape& shape, const WrittenCentre& written, std::int64_t n)
      : shape_(shape), written_(written), n_(n) {}
  // Each accessor rolls with key {n, 70, salt}, and the salts 1 to 5 differ per kind of pick.
  // student_id and student_name share salt 1, so within one row they refer to the same index.
  std::size_t student() const { return pick(static_cast<std::int64_t>(shape_.students.size()), 1); }
  std::size_t teacher() const { return pick(static_cast<std::int64_t>(shape_.teachers.size()), 2); }
  std::size_t staff() const { return pick(static_cast<std::int64_t>(shape_.staff.size()), 3); }
  std::size_t batch() const { return pick(static_cast<std::int64_t>(shape_.batches.size()), 4); }
  // pick(20, 5) is expected in 0..19, giving 500 to 10000 in steps of 500. For example, a pick of
  // 3 gives 500 * 4 = 2000.
  std::int64_t amount() const { return 500 * (1 + static_cast<std::int64_t>(pick(20, 5))); }
  // Indexes written's id lists with positions drawn from shape's lists, so both must have the same
  // length and order.
  std::int64_t staff_id() const { return written_.staff_ids[staff()]; }
  std::int64_t teacher_id() const { return written_.teacher_ids[teacher()]; }
  std::int64_t student_id() const { return written_.student_ids[student()]; }
  const std::string& student_name() const { return shape_.students[student()].name; }
  const std::string& teacher_name() const { return shape_.teachers[teacher()].name; }
  const std::string& batch_code() const { return shape_.batches[batch()].code; }

 private:
  std::size_t pick(std::int64_t below, std::int64_t salt) const {
    return static_cast<std::size_t>(roll_below(below, {n_, 70, salt}));
  }
  const CentreShape& shape_;
  const WrittenCentre& written_;
  std::int64_t n_;
};

// Fills only the actor and detail. The actor id is a staff member's, and the device, entity and
// entity id are left empty.
AuditRow staff_row(const Picks& p, std::string_view action, std::optional<std::string> detail) {
  return {"staff", p.staff_id(), std::nullopt, action, std::nullopt, std::nullopt, std::move(detail)};
}

// The number absent and the number present always add up to 20. For n = 7, three absent names are
// pushed, present is 17, and substitute is false because 7 is not a multiple of 9.
AuditRow attendance_row(const Picks& p, std::string_view action, std::int64_t n) {
  Json absent = Json::array();
  for (std::int64_t i = 0; i < n % 4; ++i)
    absent.push_back(p.student_name());
  return staff_row(p, action,
                   compact({{"absent", absent},
                            {"batch", p.batch_code()},
                            {"date", "2026-11-16"},
                            {"present", 20 - n % 4},
                            {"substitute", n % 9 == 0},
                            {"teacher", p.teacher_name()}}));
}

// The row of each kind, by its share of the log. WhatsApp openings are not among them: the messages'
// generator writes them in their own numbers, which the message benchmarks measure against.
using RowMaker = AuditRow (*)(const Picks&, std::int64_t);
struct Kind {
  int share;
  RowMaker make;
};

// Twenty-five kinds whose shares sum to 87. kind_of walks them in this order, so reordering
// entries changes which rows get which action.
const Kind kKinds[] = {
    {14, [](const Picks& p, std::int64_t) { return staff_row(p, "sign_in", std::nullopt); }},
    {12, [](const Picks& p, std::int64_t) { return staff_row(p, "sign_out", std::nullopt); }},
    {6,
     [](const Picks& p, std::int64_t) {
       return AuditRow{"teacher",    p.teacher_id(), std::nullopt,    "checkin.in",
                       std::nullopt, std::nullopt,   p.teacher_name()};
     }},
    {6,
     [](const Picks& p, std::int64_t) {
       return AuditRow{"teacher",    p.teacher_id(), std::nullopt,    "checkin.out",
                       std::nullopt, std::nullopt,   p.teacher_name()};
     }},
    {8, [](const Picks& p, std::int64_t n) { return attendance_row(p, "attendance.save", n); }},
    {2, [](const Picks& p, std::int64_t n) { return attendance_row(p, "attendance.update", n); }},
    {1,
     [](const Picks& p, std::int64_t) {
       return staff_row(
           p, "attendance.edit_approved",
           compact({{"approvedBy", "Owner"}, {"batch", p.batch_code()}, {"date", "2026-11-10"}}));
     }},
    {8,
     [](const Picks& p, std::int64_t n) {
       AuditRow row = staff_row(p, "payment.take",
                                compact({{"amount", p.amount()},
                                         {"mode", "cash"},
                                         {"receipt", fmt::format("R-2026-{:04}", n % 10000)},
                                         {"student", p.student_name()}}));
       row.entity = "payment";
       row.entity_id = n;
       return row;
     }},
    {1,
     [](const Picks& p, std::int64_t n) {
       AuditRow row = staff_row(p, "payment.cancel",
                                compact({{"amount", p.amount()},
                                         {"reason", "Entered twice"},
                                         {"receipt", fmt::format("R-2026-{:04}", n % 10000)},
                                         {"student", p.student_name()}}));
       row.entity = "payment";
       row.entity_id = n;
       return row;
     }},
    {2,
     [](const Picks& p, std::int64_t) {
       return staff_row(
           p, "student.create",
           compact(
               {{"batches", Json::array()}, {"class", "10"}, {"discount", 0}, {"name", p.student_name()}}));
     }},
    {1, [](const Picks& p,
           std::int64_t) { return staff_row(p, "student.deactivate", std::to_string(p.student_id())); }},
    {1, [](const Picks& p,
           std::int64_t) { return staff_row(p, "student.reactivate", std::to_string(p.student_id())); }},
    {1,
     [](const Picks& p, std::int64_t) {
       // The only kind that sets device_id, always to 1.
       return AuditRow{"teacher",    p.teacher_id(),         1, "device.new", std::nullopt,
                       std::nullopt, "Android \u00b7 Chrome"};
     }},
    {1,
     [](const Picks& p, std::int64_t) {
       return staff_row(p, "device.approve",
                        compact({{"phone", "Android \u00b7 Chrome"}, {"teacher", p.teacher_name()}}));
     }},
    {1,
     [](const Picks& p, std::int64_t) {
       return staff_row(p, "device.reject",
                        compact({{"phone", "iPhone \u00b7 Safari"}, {"teacher", p.teacher_name()}}));
     }},
    {1,
     [](const Picks& p, std::int64_t) {
       return AuditRow{"teacher",    p.teacher_id(), std::nullopt,    "pin.locked",
                       std::nullopt, std::nullopt,   p.teacher_name()};
     }},
    {2,
     [](const Picks& p, std::int64_t n) {
       AuditRow row = staff_row(
           p, "salary.paid",
           compact({{"month", "2026-10"}, {"name", p.teacher_name()}, {"net", 15000 + n % 7 * 1000}}));
       row.entity = "salary_payment";
       row.entity_id = n;
       return row;
     }},
    {1,
     [](const Picks& p, std::int64_t n) {
       AuditRow row =
           staff_row(p, "salary.advance", compact({{"amount", p.amount()}, {"date", "2026-11-05"}}));
       row.entity = "salary_advance";
       row.entity_id = n;
       return row;
     }},
    {1,
     [](const Picks& p, std::int64_t) {
       return staff_row(p, "holiday.create", compact({{"date", "2026-12-25"}, {"name", "Christmas"}}));
     }},
    {1,
     [](const Picks& p, std::int64_t n) {
       // Alternates by row parity: even n records a password change, odd n records a password set.
       return staff_row(p, n % 2 == 0 ? "backup.password_change" : "backup.password_set", std::nullopt);
     }},
    {1,
     [](const Picks& p, std::int64_t) {
       return staff_row(p, "backup.restore",
                        compact({{"centre", "Bright Future Tuition Centre"},
                                 {"createdAt", "2026-11-09T16:25:00"},
                                 {"file", "Bright Future 2026-11-09 1625.qbk"}}));
     }},
    // Actions the recent activity passes over.
    {6,
     [](const Picks& p, std::int64_t) {
       AuditRow row =
           staff_row(p, "student.update",
                     compact({{"batches", Json::array()}, {"class", "10"}, {"name", p.student_name()}}));
       return row;
     }},
    {4,
     [](const Picks& p, std::int64_t) {
       return staff_row(p, "teacher.update", compact({{"name", p.teacher_name()}}));
     }},
    {3, [](const Picks& p, std::int64_t) { return staff_row(p, "pin.unlock", p.teacher_name()); }},
    {2, [](const Picks& p,
           std::int64_t) { return staff_row(p, "centre.update", R"({"name":"Bright Future"})"); }},
};

// Weighted choice: the roll is taken below the total share of 87 and reduced by each share until
// it falls inside one. For example, a roll of 30 passes sign_in (leaving 16) and sign_out (leaving
// 4), then lands on the first check-in kind because 4 < 6.
const Kind& kind_of(std::int64_t n) {
  int total = 0;
  for (const Kind& kind : kKinds)
    total += kind.share;
  std::int64_t at = roll_below(total, {n, 71});
  for (const Kind& kind : kKinds) {
    if (at < kind.share) return kind;
    at -= kind.share;
  }
  // Reached only if the roll is not below the total share.
  return kKinds[0];
}

std::expected<void, DbError> write_audit_mix(db::Db& tx, const CentreShape& shape,
                                             const WrittenCentre& written, std::int64_t rows) {
  // Spread over the three years up to the bench moment, oldest first, as a centre's log grows.
  const std::int64_t now = now_seconds();
  // Three 365-day years in seconds, 94,608,000, ignoring leap days.
  const std::int64_t span = 3LL * 365 * 24 * 3600;
  for (std::int64_t n = 0; n < rows; ++n) {
    const Picks picks(shape, written, n);
    const AuditRow row = kind_of(n).make(picks, n);
    // Spaces rows evenly so the last row lands exactly at now and the first lands one step after
    // now minus span. With rows = 2, row 0 is at now - span/2 and row 1 is at now. When rows is 0
    // the loop never runs, so the division is never reached.
    const std::int64_t moment = now - span + span * (n + 1) / rows;
    TRY(tx.run(
        "INSERT INTO audit_log (at, actor_kind, actor_id, device_id, action, entity, entity_id, detail) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        local_text(static_cast<std::time_t>(moment), "%Y-%m-%dT%H:%M:%S"), row.actor_kind, row.actor_id,
        row.device_id, row.action, row.entity, row.entity_id, row.detail));
  }
  return {};
}

// Half of the people on this month's list are paid already.
std::expected<void, DbError> pay_half_this_month(db::Db& tx, const CentreShape& shape,
                                                 const WrittenCentre& written) {
  // The first seven characters of today's day, which become the month of every payment written
  // here.
  const std::string month = today().substr(0, 7);
  // Steps by two, so teachers at even positions are paid, about half of them.
  for (std::size_t t = 0; t < written.teacher_ids.size(); t += 2) {
    // Teachers not on a monthly pay type get a flat 9000. ?3 is bound twice in the statement, so
    // gross and net are equal, with zero deductions and advances.
    const std::int64_t pay = shape.teachers[t].pay_type == "monthly" ? shape.teachers[t].pay_rate : 9000;
    TRY(
        tx.run("INSERT INTO salary_payments (teacher_id, month, gross, deductions, advances, net, paid_at) "
               "VALUES (?1, ?2, ?3, 0, 0, ?3, ?4)",
               written.teacher_ids[t], month, pay, now_stamp()));
  }
  for (std::size_t s = 0; s < written.staff_ids.size(); s += 2) {
    // Staff with no monthly salary are skipped, so fewer than half of the staff may be paid.
    if (shape.staff[s].monthly_salary == 0) continue;
    TRY(
        tx.run("INSERT INTO salary_payments (staff_id, month, gross, deductions, advances, net, paid_at) "
               "VALUES (?1, ?2, ?3, 0, 0, ?3, ?4)",
               written.staff_ids[s], month, shape.staff[s].monthly_salary, now_stamp()));
  }
  return {};
}

// A teacher and an office staff member who are not the signed-in owner.
std::expected<void, DbError> lock_pins(db::Db& tx, const WrittenCentre& written) {
  // Uses the teacher at index 7, so the centre needs at least eight teachers. These two updates
  // are the kLockedPins locked PINs the header declares.
  TRY(tx.run("UPDATE teachers SET failed_pins = 5, locked_at = ?1 WHERE id = ?2", now_stamp(),
             written.teacher_ids[7]));
  // Uses the last staff member, and requires at least one to exist.
  TRY(tx.run("UPDATE staff SET failed_pins = 5, locked_at = ?1 WHERE id = ?2", now_stamp(),
             written.staff_ids.back()));
  return {};
}

}  // namespace

void write_dashboard_rows(AppState& state, const CentreShape& shape, const WrittenCentre& written) {
  auto db = state.db.lock();
  // Counts rows already in the log, treating a missing count as 0. Only the difference up to
  // kAuditRows is written, so a rerun adds no audit rows once the log is full.
  const std::int64_t held = must((**db).one_int("SELECT count(*) FROM audit_log"), "audit rows").value_or(0);
  must(in_transaction(**db,
                      [&](db::Db& tx) -> std::expected<void, DbError> {
                        // All three steps share one transaction. A failing step returns early
                        // through TRY, so none of its later steps run.
                        TRY(lock_pins(tx, written));
                        TRY(pay_half_this_month(tx, shape, written));
                        return write_audit_mix(tx, shape, written,
                                               std::max<std::int64_t>(0, kAuditRows - held));
                      }),
       "the dashboard's rows");
}

}  // namespace quorva::bench
