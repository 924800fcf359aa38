/*
 * Writes one generated year's fees and classes straight into the database, inside one transaction,
 * in the order they happened. events_of merges the year's payments, cancellations, saved sessions
 * and in-year leavers into one list sorted by timestamp text. YearWriter walks that list and hands
 * each event to take, cancel, hold or leave. Each of these writes its row and then a matching
 * audit_log row. Ids returned by the inserts are kept in the WrittenYear, so a later cancellation
 * can find its payment and callers can find the rows. write_year_activity runs this, then copies
 * the year's session list and mark count into the WrittenYear.
 */
#include "activity_writer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/result.hpp"
#include "shape_days.hpp"
#include "store/transaction.hpp"

// Direct inserts: some 50,000 classes and 30,000 payments saved through their write paths, one
// transaction each, would take many minutes (and those paths are not in the core yet). Each row is
// one those paths write (the receipt series, the registers of the enrolment rule, the audit details),
// and the rows go in in the order the centre made them, so that ids follow time.
namespace quorva::bench {
namespace {

using Json = nlohmann::json;

// Seconds after midnight at which leavers and their audit rows are stamped: 10 × 3600 = 36000,
// handed to moment() with the leaving date.
constexpr int kLeftAt = 10 * 3600;  // the office marks a leaver at 10:00

// No indentation (-1) and ensure_ascii off, so names keep their own characters; invalid UTF-8 is
// replaced instead of throwing, so one bad name cannot make the dump throw mid-transaction.
std::string compact(const Json& detail) {
  return detail.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One thing done at the office, at its moment.
struct Event {
  // The kind picks which YearWriter method handles the event, and which array `index` points into.
  enum class Kind { Payment, Cancel, Session, Leaver };
  // Events are sorted by this text, so their order follows time only as far as every source writes
  // moments in the same fixed-width format.
  std::string at;
  Kind kind;
  std::size_t index;  // into the year's payments or sessions, or the students
};

// Builds the year's event list by pushing payments and their cancels, then sessions, then leavers,
// and sorting. Because the sort is stable, that push order settles ties between events at the same
// moment.
std::vector<Event> events_of(const CentreShape& shape, int y, const YearFees& fees,
                             const YearSessions& sessions) {
  const YearShape& year = shape.years[static_cast<std::size_t>(y)];
  std::vector<Event> events;
  for (std::size_t i = 0; i < fees.payments.size(); ++i) {
    events.push_back({fees.payments[i].taken_at, Event::Kind::Payment, i});
    // Pushed straight after its payment, so if both share a moment the stable sort keeps the
    // insert, which records payment_ids[i], ahead of the UPDATE that reads it.
    if (fees.payments[i].cancelled)
      events.push_back({fees.payments[i].cancelled->at, Event::Kind::Cancel, i});
  }
  for (std::size_t i = 0; i < sessions.sessions.size(); ++i)
    events.push_back({sessions.sessions[i].saved_at, Event::Kind::Session, i});
  for (std::size_t s = 0; s < shape.students.size(); ++s) {
    const auto& left_on = shape.students[s].left_on;
    // Only leavers whose date falls within this year's first and last day, inclusive, become
    // events here. Dates compare as text.
    if (left_on && *left_on >= year.first_day && *left_on <= year.last_day)
      events.push_back({moment(*left_on, kLeftAt), Event::Kind::Leaver, s});
  }
  // Sorts by `at` alone. Events with equal moments keep push order: payments and cancels, then
  // sessions, then leavers.
  std::ranges::stable_sort(events, {}, &Event::at);
  return events;
}

// Holds references only, so the centre, the written ids and the sessions must outlive it. It is
// built and used within one transaction callback.
class YearWriter {
 public:
  YearWriter(db::Db& tx, const CentreShape& shape, int y, const WrittenCentre& written, WrittenYear& year,
             const YearSessions& sessions)
      : tx_(tx), shape_(shape), y_(y), written_(written), year_(year), sessions_(sessions) {}

  // Opening balances go in first, before any event. The first failing statement stops the walk,
  // and TRY returns its error.
  std::expected<void, DbError> write() {
    for (const OpeningShape& o : year_.fees.openings)
      TRY(tx_.run(
          "INSERT INTO opening_balances (student_id, academic_year_id, amount, as_of, covers_to, note) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
          student_id(o.student), year_.id, o.amount, o.as_of, o.covers_to, o.note));
    // Sized and zeroed up front so take can store each id at its payment's own index, whatever the
    // sorted order. A Cancel then reads that slot.
    year_.payment_ids.assign(year_.fees.payments.size(), 0);
    for (const Event& e : events_of(shape_, y_, year_.fees, sessions_)) {
      switch (e.kind) {
        case Event::Kind::Payment:
          TRY(take(e.index));
          break;
        case Event::Kind::Cancel:
          TRY(cancel(e.index));
          break;
        case Event::Kind::Session:
          TRY(hold(e.index));
          break;
        case Event::Kind::Leaver:
          TRY(leave(e.index));
          break;
      }
    }
    // Runs only after every event has been written, because it may update students the events have
    // already touched.
    return finish_year();
  }

 private:
  // Maps a shape index to the database id recorded when the centre was written. The index is not
  // range-checked.
  std::int64_t student_id(int s) const { return written_.student_ids[static_cast<std::size_t>(s)]; }
  std::int64_t staff_id(int s) const { return written_.staff_ids[static_cast<std::size_t>(s)]; }
  const std::string& student_name(int s) const { return shape_.students[static_cast<std::size_t>(s)].name; }

  // Every audit row written here is by a staff actor, with no device. Shape indexes are turned
  // into ids through staff_id.
  std::expected<void, DbError> audit_row(const std::string& at, int staff, std::string_view action,
                                         std::optional<std::string_view> entity,
                                         std::optional<std::int64_t> entity_id, const std::string& detail) {
    return tx_.run(
        "INSERT INTO audit_log (at, actor_kind, actor_id, device_id, action, entity, entity_id, detail) "
        "VALUES (?1, 'staff', ?2, NULL, ?3, ?4, ?5, ?6)",
        at, staff_id(staff), action, entity, entity_id, detail);
  }

  // Inserts the payment, records its id at index i, then adds the payment.take audit row
  // describing amount, mode, receipt and student name.
  std::expected<void, DbError> take(std::size_t i) {
    const PaymentShape& p = year_.fees.payments[i];
    TRY(tx_.run(
        "INSERT INTO payments (student_id, academic_year_id, amount, mode, reference, receipt_no, paid_at, "
        "taken_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        student_id(p.student), year_.id, p.amount, p.mode, p.reference, p.receipt_no, p.paid_at,
        staff_id(p.taken_by)));
    // Read before audit_row runs, because that insert replaces the connection's last inserted
    // rowid.
    year_.payment_ids[i] = tx_.last_insert_rowid();
    const Json detail = {{"amount", p.amount},
                         {"mode", p.mode},
                         {"receipt", p.receipt_no},
                         {"student", student_name(p.student)}};
    // Stamped at taken_at, when the office entered it, which may differ from the row's paid_at.
    return audit_row(p.taken_at, p.taken_by, "payment.take", "payment", year_.payment_ids[i],
                     compact(detail));
  }

  // Needs p.cancelled to be set, and the payment already taken so that payment_ids[i] holds its
  // id. events_of guarantees both by pushing a Cancel only for cancelled payments, sorted after
  // their take.
  std::expected<void, DbError> cancel(std::size_t i) {
    const PaymentShape& p = year_.fees.payments[i];
    const CancelShape& c = *p.cancelled;
    TRY(tx_.run("UPDATE payments SET cancelled_at = ?1, cancel_reason = ?2, cancelled_by = ?3 WHERE id = ?4",
                c.at, c.reason, staff_id(c.by), year_.payment_ids[i]));
    const Json detail = {{"amount", p.amount},
                         {"reason", c.reason},
                         {"receipt", p.receipt_no},
                         {"student", student_name(p.student)}};
    return audit_row(c.at, c.by, "payment.cancel", "payment", year_.payment_ids[i], compact(detail));
  }

  // Inserts the session with its batch's start and end times, then one attendance row per mark in
  // marks[first_mark, first_mark + marks), collecting the names of the absent for the audit
  // detail.
  std::expected<void, DbError> hold(std::size_t i) {
    const SessionShape& s = sessions_.sessions[i];
    const BatchShape& batch = shape_.batches[static_cast<std::size_t>(s.batch)];
    TRY(tx_.run(
        "INSERT INTO sessions (batch_id, teacher_id, is_substitute, date, start_time, end_time, saved_at, "
        "device_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL)",
        year_.batch_ids[static_cast<std::size_t>(s.batch)],
        written_.teacher_ids[static_cast<std::size_t>(s.teacher)], s.substitute, s.date, batch.start_time,
        batch.end_time, s.saved_at));
    // Read right after the session insert, before the attendance inserts replace the last rowid.
    // session_ids grows in event order, and pick_classes indexes it together with sessions by one
    // i.
    const std::int64_t session_id = tx_.last_insert_rowid();
    year_.session_ids.push_back(session_id);
    Json absent = Json::array();
    for (std::size_t m = s.first_mark; m < s.first_mark + s.marks; ++m) {
      const MarkShape& mark = sessions_.marks[m];
      TRY(tx_.run("INSERT INTO student_attendance (session_id, student_id, present) VALUES (?1, ?2, ?3)",
                  session_id, student_id(mark.student), mark.present));
      if (!mark.present) absent.push_back(student_name(mark.student));
    }
    const Json detail = {{"absent", absent},
                         {"batch", batch.code},
                         {"date", s.date},
                         {"present", static_cast<std::int64_t>(s.marks - absent.size())},
                         {"substitute", s.substitute},
                         {"teacher", shape_.teachers[static_cast<std::size_t>(s.teacher)].name}};
    // Not tied to one entity: both entity and entity_id go in as nullopt.
    return audit_row(s.saved_at, s.saved_by, "attendance.save", std::nullopt, std::nullopt, compact(detail));
  }

  // Marked as left at the office on their last day, as the Students screen does.
  std::expected<void, DbError> leave(std::size_t s) {
    const StudentShape& student = shape_.students[s];
    const std::int64_t id = student_id(static_cast<int>(s));
    // Sets the student inactive with their own left_on date. The audit row is attributed to staff
    // index 0 at 10:00 that day, and its detail is just the student id as text.
    TRY(tx_.run("UPDATE students SET active = 0, left_on = ?1 WHERE id = ?2", *student.left_on, id));
    return audit_row(moment(*student.left_on, kLeftAt), 0, "student.deactivate", std::nullopt, std::nullopt,
                     std::to_string(id));
  }

  // Those finishing the year's last class leave as the next year begins, on the day before it.
  std::expected<void, DbError> finish_year() {
    // The current year has no following year in shape.years, so there is no eve to process.
    if (y_ == kCurrentYear) return {};
    // The day before the next year's first day; days_after with -1 steps back one day.
    const std::string leaving_day = days_after(shape_.years[static_cast<std::size_t>(y_ + 1)].first_day, -1);
    // Only students whose left_on is exactly that eve are updated. Unlike leave, these updates add
    // no audit row.
    for (std::size_t s = 0; s < shape_.students.size(); ++s)
      if (shape_.students[s].left_on == leaving_day)
        TRY(tx_.run("UPDATE students SET active = 0, left_on = ?1 WHERE id = ?2", leaving_day,
                    student_id(static_cast<int>(s))));
    return {};
  }

  db::Db& tx_;
  const CentreShape& shape_;
  int y_;
  const WrittenCentre& written_;
  WrittenYear& year_;
  const YearSessions& sessions_;
};

}  // namespace

void write_year_activity(db::Db& db, const CentreShape& shape, int y, const WrittenCentre& written,
                         WrittenYear& year, const YearSessions& sessions) {
  // Runs the whole YearWriter inside one transaction; a failure goes to must with this label.
  must(in_transaction(db,
                      [&](db::Db& tx) { return YearWriter(tx, shape, y, written, year, sessions).write(); }),
       "the year's fees and classes");
  // Copied only after the transaction has returned. year.sessions[i] and year.session_ids[i] are
  // read together later.
  year.sessions = sessions.sessions;
  year.marks = sessions.marks.size();
}

}  // namespace quorva::bench
