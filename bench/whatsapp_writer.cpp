/*
 * Fills the audit log with WhatsApp openings, so the sent-message commands have years of rows to
 * search. It writes up to 20000 absence messages tied to saved classes and 8000 fee reminders
 * spread over the days up to today. add_whatsapp_openings writes both kinds in one transaction
 * through a Writer, which turns each opening into an audit row by a staff member.
 */
#include "whatsapp_writer.hpp"

#include <string>

#include "app/app_state.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "shape_days.hpp"
#include "store/transaction.hpp"

namespace quorva::bench {
namespace {

constexpr std::size_t kAbsenceMessages = 20000;
constexpr int kFeeReminders = 8000;
constexpr const char* kLangs[] = {"ml", "en", "hi"};

struct Writer {
  db::Db& tx;
  const WrittenCentre& written;

  // The acting staff member cycles through the written staff by `by`, so that list must not be
  // empty.
  std::expected<void, DbError> opened(const std::string& at, std::string_view action, std::int64_t student,
                                      const std::string& detail, std::size_t by) {
    return tx.run(
        "INSERT INTO audit_log (at, actor_kind, actor_id, device_id, action, entity, entity_id, detail) "
        "VALUES (?1, 'staff', ?2, NULL, ?3, 'student', ?4, ?5)",
        at, written.staff_ids[by % written.staff_ids.size()], action, student, detail);
  }

  // Absences of classes held, opened as each class was saved, spread over every year's classes.
  std::expected<void, DbError> absences(const CentreShape& shape, std::size_t per_year) {
    for (std::size_t y = 0; y < written.years.size(); ++y) {
      const WrittenYear& year = written.years[y];
      if (year.sessions.empty()) continue;
      // The total is split evenly by integer division: with three years each gets 6666, 19998 in
      // all. A year without sessions gets none, and its share is not moved to another year.
      for (std::size_t i = 0; i < per_year; ++i) {
        // Stepping by 7919 spreads the picks across the year's sessions instead of taking them in
        // order.
        const SessionShape& session = year.sessions[(i * 7919) % year.sessions.size()];
        const std::size_t student = (i * 31 + y) % shape.students.size();
        const std::string detail = R"({"batchId":)" +
                                   std::to_string(year.batch_ids[static_cast<std::size_t>(session.batch)]) +
                                   R"(,"date":")" + session.date + R"(","lang":")" + kLangs[i % 3] + R"("})";
        TRY(opened(session.saved_at, "whatsapp.absent", written.student_ids[student], detail, i));
      }
    }
    return {};
  }

  // Reminders on every day from the first year's start to today, about nine a day.
  std::expected<void, DbError> reminders(const CentreShape& shape, const std::string& first, int days) {
    for (int i = 0; i < kFeeReminders; ++i) {
      // Computed in long long so that i * days cannot overflow int; with 1095 days, reminder 4000
      // falls on day 547.
      const std::string day =
          days_after(first, static_cast<int>(static_cast<long long>(i) * days / kFeeReminders));
      const std::size_t student = static_cast<std::size_t>(i * 17) % shape.students.size();
      // Times run from 10:00 in one-minute steps over 600 slots: reminder 599 is at 19:59:00.
      TRY(opened(moment(day, 10 * 3600 + (i % 600) * 60), "whatsapp.fee", written.student_ids[student],
                 std::string(R"({"batchId":null,"date":null,"lang":")") + kLangs[i % 3] + R"("})",
                 static_cast<std::size_t>(i)));
    }
    return {};
  }
};

}  // namespace

void add_whatsapp_openings(AppState& state, const CentreShape& shape, const WrittenCentre& written) {
  auto db = state.db.lock();
  const std::string first = shape.years.front().first_day;
  const int days = days_between(first, today());
  // Both kinds of opening go in one transaction.
  must(in_transaction(**db,
                      [&](db::Db& tx) -> std::expected<void, DbError> {
                        Writer writer{tx, written};
                        TRY(writer.absences(shape, kAbsenceMessages / written.years.size()));
                        return writer.reminders(shape, first, days);
                      }),
       "the WhatsApp openings");
}

}  // namespace quorva::bench
