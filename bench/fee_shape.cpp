#include "fee_shape.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "must.hpp"
#include "rolls.hpp"
#include "shape_days.hpp"

namespace quorva::bench {
namespace {

// The first year's fees up to its 31 August were kept on paper for this many students, whose
// balances were then imported.
constexpr int kPaperDays = 91;
constexpr int kImported = 200;
constexpr std::string_view kImportedNote = "Opening balance";

// Out of 1,000: the payments taken a day or more after they were made, and those first entered
// wrongly (then cancelled by an owner and entered again).
constexpr std::int64_t kEnteredLater = 30;
constexpr std::int64_t kWrongEntries = 31;
// Out of 100: the students who stop paying at some point in the last months of a year, and those
// whose last payment of a year falls short of what is left.
constexpr std::int64_t kStoppers = 34;
constexpr std::int64_t kShortPayers = 52;

constexpr int kDayOpens = 9 * 3600 + 10 * 60;  // the first payment of a day, 09:10
constexpr int kDayCloses = 20 * 3600;          // the last before 20:00
constexpr int kWrongEntryAhead = 300;          // a wrong entry comes five minutes before the right one
constexpr int kCancelAhead = 120;              // and is cancelled two minutes before it

struct Line {
  std::string due;
  std::int64_t amount = 0;
};

struct Schedule {
  std::vector<Line> lines;
  std::int64_t paper = 0;  // the part of the fees left to paper, after the discount
};

// What falls due for a student in a year, as the fee schedule works it out: each batch's fee split
// over its plan, parts due before the student joined moved to the joining day, parts up to an
// imported balance's date left to paper, the discount taken from the last lines, and the opening
// balance first of all.
Schedule schedule(const CentreShape& shape, const StudentShape& student, int y, std::span<const Plan> plans,
                  const OpeningShape* opening) {
  std::map<std::string, std::int64_t> by_day;
  std::int64_t paper = 0;
  const auto yi = static_cast<std::size_t>(y);
  if (!student.class_in[yi].empty()) {
    const std::string& start = joined_on(student, shape.years[yi]);
    for (const int b : student.batches[yi]) {
      const BatchShape& batch = shape.batches[static_cast<std::size_t>(b)];
      const Plan& plan = plans[static_cast<std::size_t>(batch.plan)];
      for (const plans::Share& share : plans::split(batch.yearly_fee, plan.parts)) {
        const std::string due = std::max(share.due, start);
        if (opening != nullptr && opening->covers_to && due <= *opening->covers_to)
          paper += share.amount;
        else
          by_day[due] += share.amount;
      }
    }
  }
  std::vector<Line> lines;
  for (const auto& [due, amount] : by_day)
    if (amount > 0) lines.push_back({due, amount});
  std::int64_t discount = student.discount;
  for (auto line = lines.rbegin(); line != lines.rend() && discount > 0; ++line) {
    const std::int64_t taken = std::min(discount, line->amount);
    line->amount -= taken;
    discount -= taken;
  }
  std::erase_if(lines, [](const Line& line) { return line.amount == 0; });
  if (opening != nullptr && opening->amount >= 1)
    lines.insert(lines.begin(), {opening->as_of, opening->amount});
  return {std::move(lines), std::max<std::int64_t>(paper - discount, 0)};
}

std::int64_t total_of(const std::vector<Line>& lines) {
  std::int64_t total = 0;
  for (const Line& line : lines)
    total += line.amount;
  return total;
}

std::int64_t in_hundreds(std::int64_t amount) {
  return (amount + 50) / 100 * 100;
}

// A payment before it gets its moment, mode and number.
struct Pay {
  std::string day;
  std::int64_t amount = 0;
};

int months_to(std::string_view from, std::string_view last) {
  const auto month_number = [](std::string_view day) {
    return std::stoi(std::string(day.substr(0, 4))) * 12 + std::stoi(std::string(day.substr(5, 2)));
  };
  return month_number(last) - month_number(from) + 1;
}

// Something every month, on the same day of the month, from the month the student can first pay.
std::vector<Pay> monthly(std::int64_t total, const std::string& from, const std::string& last, int s, int y) {
  const int months = months_to(from, last);
  const std::int64_t each = (total + months * 100 - 1) / (months * 100) * 100;
  const auto day = static_cast<unsigned>(5 + roll_below(8, {s, y, 2}));
  std::vector<Pay> out;
  std::int64_t left = total;
  for (int m = 0; m < months && left > 0; ++m) {
    const std::int64_t amount = std::min(each, left);
    out.push_back({std::max(day_in_month(from, m, day), from), amount});
    left -= amount;
  }
  return out;
}

// Each line near its day, either all at once or in two parts; late payers come weeks after it.
std::vector<Pay> by_lines(const std::vector<Line>& lines, const std::string& from, bool late, int s, int y) {
  std::vector<Pay> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    const auto n = static_cast<std::int64_t>(i);
    const int after = late ? 20 + static_cast<int>(roll_below(56, {s, y, n, 3}))
                           : static_cast<int>(roll_below(18, {s, y, n, 3})) - 7;
    const std::string day = std::max(days_after(line.due, after), from);
    const bool in_two = line.amount >= 200 && roll_below(2, {s, y, n, 4}) == 0;
    if (!in_two) {
      out.push_back({day, line.amount});
      continue;
    }
    const std::int64_t first =
        std::clamp<std::int64_t>(in_hundreds(line.amount * 6 / 10), 1, line.amount - 1);
    out.push_back({day, first});
    out.push_back({days_after(day, late ? 30 : 7 + static_cast<int>(roll_below(14, {s, y, n, 5}))),
                   line.amount - first});
  }
  return out;
}

// The whole year soon after joining, sometimes in two halves.
std::vector<Pay> upfront(std::int64_t total, const std::string& from, int s, int y) {
  const std::string day = days_after(from, static_cast<int>(roll_below(11, {s, y, 6})));
  if (total < 200 || roll_below(2, {s, y, 7}) == 0) return {{day, total}};
  const std::int64_t first = in_hundreds(total / 2);
  return {{day, first}, {days_after(day, 20 + static_cast<int>(roll_below(21, {s, y, 8}))), total - first}};
}

// How a student pays in a year, by kind of payer: a third monthly, a third on the due days, the
// rest late or all at once.
std::vector<Pay> planned(const std::vector<Line>& lines, const std::string& from, const std::string& last,
                         int s, int y) {
  const std::int64_t total = total_of(lines);
  const std::int64_t kind = roll_below(100, {s, y, 1});
  std::vector<Pay> pays = kind < 35   ? monthly(total, from, last, s, y)
                          : kind < 68 ? by_lines(lines, from, false, s, y)
                          : kind < 85 ? by_lines(lines, from, true, s, y)
                                      : upfront(total, from, s, y);
  std::ranges::stable_sort(pays, {}, &Pay::day);
  return pays;
}

// Someone gone, owing only the balance carried in: half of them settle it within three months.
std::vector<Pay> settle_carried(std::int64_t total, const std::string& from, int s, int y) {
  if (roll_below(2, {s, y, 9}) == 0) return {};
  return {{days_after(from, 15 + static_cast<int>(roll_below(76, {s, y, 10}))), total}};
}

// The payments as made: none after the last day one could be taken or after the student stopped
// paying; a student leaving in the middle of the year may settle what is left on their last day.
std::vector<Pay> as_made(std::vector<Pay> pays, std::int64_t total, const StudentShape& student,
                         const std::string& last_pay_day, const YearShape& year, int s, int y) {
  std::string until = last_pay_day;
  if (roll_below(100, {s, y, 11}) < kStoppers)
    until = std::min(until, days_after(year.first_day, 160 + static_cast<int>(roll_below(140, {s, y, 12}))));
  const bool leaves_this_year =
      student.left_on && *student.left_on >= year.first_day && *student.left_on <= year.last_day;
  if (leaves_this_year) until = std::min(until, *student.left_on);
  std::erase_if(pays, [&](const Pay& pay) { return pay.day > until; });
  if (!pays.empty() && pays.back().day >= days_after(year.first_day, 200) &&
      roll_below(100, {s, y, 14}) < kShortPayers)
    pays.back().amount -= std::min(pays.back().amount, 100 * (1 + roll_below(20, {s, y, 15})));
  std::erase_if(pays, [](const Pay& pay) { return pay.amount == 0; });
  std::int64_t paid = 0;
  for (const Pay& pay : pays)
    paid += pay.amount;
  if (leaves_this_year && paid < total && *student.left_on <= last_pay_day && roll_below(2, {s, y, 13}) == 0)
    pays.push_back({*student.left_on, total - paid});
  return pays;
}

// Mode and reference: mostly cash or UPI, a few cheques (which always carry their number).
void set_mode(PaymentShape& p, std::int64_t key) {
  const std::int64_t r = roll_below(100, {key, 20});
  if (r < 55) {
    p.mode = "cash";
  } else if (r < 93) {
    p.mode = "upi";
    if (r < 82) p.reference = fmt::format("{:012}", roll_below(1'000'000'000'000, {key, 21}));
  } else {
    p.mode = "cheque";
    p.reference = fmt::format("{:06}", roll_below(1'000'000, {key, 22}));
  }
}

// The moments of the payments of a year and the wrong entries before a few of them, all taken on
// or before `last_taken` (a moment).
class Taker {
 public:
  Taker(const CentreShape& shape, std::string_view last_taken)
      : desk_(front_desk(shape)), last_taken_(last_taken) {}

  void take(std::vector<PaymentShape>& out, int s, const Pay& pay) {
    const std::int64_t key = static_cast<std::int64_t>(++count_) * 7919 + s;
    PaymentShape p;
    p.student = s;
    p.amount = pay.amount;
    set_mode(p, key);
    p.taken_by =
        desk_[static_cast<std::size_t>(roll_below(static_cast<std::int64_t>(desk_.size()), {key, 23}))];
    const int seconds = at_desk(pay.day, key);
    p.paid_at = moment(pay.day, seconds);
    p.taken_at = p.paid_at;
    if (roll_below(1000, {key, 24}) < kEnteredLater) {
      const std::string taken =
          moment(days_after(pay.day, 1 + static_cast<int>(roll_below(3, {key, 25}))), seconds);
      if (taken <= last_taken_) {
        p.paid_at = pay.day + "T12:00:00";
        p.taken_at = taken;
      }
    }
    if (roll_below(1000, {key, 26}) < kWrongEntries) out.push_back(wrong_entry(p, key, seconds));
    out.push_back(std::move(p));
  }

 private:
  // A moment of office hours; on the last day before the last moment.
  int at_desk(const std::string& day, std::int64_t key) const {
    const bool last_day = day == last_taken_.substr(0, 10);
    const int closes = last_day ? minutes_of(last_taken_.substr(11, 5)) * 60 : kDayCloses;
    return kDayOpens + static_cast<int>(roll_below(closes - kDayOpens, {key, 27}));
  }

  // The same payment typed with a tenth of the amount or the wrong mode, cancelled by an owner.
  PaymentShape wrong_entry(const PaymentShape& right, std::int64_t key, int seconds) const {
    PaymentShape wrong = right;
    const std::string day = right.taken_at.substr(0, 10);
    wrong.taken_at = moment(day, seconds - kWrongEntryAhead);
    if (right.paid_at == right.taken_at) wrong.paid_at = wrong.taken_at;
    const bool amount_wrong = right.amount >= 10 && roll_below(2, {key, 28}) == 0;
    if (amount_wrong) {
      wrong.amount = right.amount / 10;
    } else {
      wrong.mode = right.mode == "cash" ? "upi" : "cash";
      wrong.reference = std::nullopt;
    }
    wrong.cancelled = CancelShape{.at = moment(day, seconds - kCancelAhead),
                                  .reason = amount_wrong ? "Wrong amount entered" : "Wrong payment mode",
                                  .by = static_cast<int>(roll_below(2, {key, 29}))};
    return wrong;
  }

  std::vector<int> desk_;
  std::string last_taken_;
  int count_ = 0;
};

// The students whose fees up to the cut-off were kept on paper: 200 of those in the first year by then.
std::vector<int> imported_students(const CentreShape& shape, const std::string& cut_off) {
  std::vector<std::pair<std::uint64_t, int>> candidates;
  for (std::size_t s = 0; s < shape.students.size(); ++s) {
    const StudentShape& st = shape.students[s];
    if (!st.class_in[0].empty() && joined_on(st, shape.years[0]) <= cut_off)
      candidates.emplace_back(roll({static_cast<std::int64_t>(s), 30}), static_cast<int>(s));
  }
  if (candidates.size() < kImported) generation_failed("opening balances", "too few students to import");
  std::ranges::sort(candidates);
  std::vector<int> out;
  for (int i = 0; i < kImported; ++i)
    out.push_back(candidates[static_cast<std::size_t>(i)].second);
  std::ranges::sort(out);
  return out;
}

// What a student still owed from paper: nothing for a third of them, else part of the paper fees.
std::int64_t still_owed_on_paper(std::int64_t paper, int s) {
  if (roll_below(3, {s, 31}) == 0) return 0;
  return std::min(paper, in_hundreds(paper * (20 + roll_below(81, {s, 32})) / 100));
}

std::vector<OpeningShape> openings(const CentreShape& shape, int y, std::span<const Plan> plans,
                                   std::span<const std::int64_t> carried) {
  std::vector<OpeningShape> out;
  const YearShape& year = shape.years[static_cast<std::size_t>(y)];
  if (y == 0) {
    const std::string cut_off = days_after(year.first_day, kPaperDays);
    for (const int s : imported_students(shape, cut_off)) {
      OpeningShape opening{.student = s,
                           .amount = 0,
                           .as_of = cut_off,
                           .covers_to = cut_off,
                           .note = std::string(kImportedNote)};
      const std::int64_t paper =
          schedule(shape, shape.students[static_cast<std::size_t>(s)], y, plans, &opening).paper;
      opening.amount = still_owed_on_paper(paper, s);
      out.push_back(std::move(opening));
    }
    return out;
  }
  const std::string note = "Carried from " + shape.years[static_cast<std::size_t>(y - 1)].name;
  for (std::size_t s = 0; s < carried.size(); ++s)
    if (carried[s] > 0)
      out.push_back({.student = static_cast<int>(s),
                     .amount = carried[s],
                     .as_of = year.first_day,
                     .covers_to = std::nullopt,
                     .note = note});
  return out;
}

// What fell due before `today` and was not paid: the paid total spent on the lines in order.
std::int64_t overdue_of(const std::vector<Line>& lines, std::int64_t paid, const std::string& today) {
  std::int64_t overdue = 0;
  for (const Line& line : lines) {
    const std::int64_t covered = std::min(paid, line.amount);
    paid -= covered;
    if (line.due < today) overdue += line.amount - covered;
  }
  return overdue;
}

}  // namespace

YearFees year_fees(const CentreShape& shape, int y, std::span<const Plan> plans,
                   std::span<const std::int64_t> carried, std::string_view now) {
  const auto yi = static_cast<std::size_t>(y);
  const YearShape& year = shape.years[yi];
  const std::string today(now.substr(0, 10));
  const bool current = y == kCurrentYear;
  // An archived year stayed current up to the day before the next one began.
  const std::string last_taken =
      current ? std::string(now) : moment(days_after(shape.years[yi + 1].first_day, -1), kDayCloses - 1);
  const std::string last_pay_day = std::min(year.last_day, today);

  YearFees fees;
  fees.openings = openings(shape, y, plans, carried);
  fees.balances.assign(shape.students.size(), 0);
  fees.overdue.assign(shape.students.size(), 0);
  std::vector<const OpeningShape*> opening_of(shape.students.size(), nullptr);
  for (const OpeningShape& o : fees.openings)
    opening_of[static_cast<std::size_t>(o.student)] = &o;

  Taker taker(shape, last_taken);
  for (std::size_t si = 0; si < shape.students.size(); ++si) {
    const StudentShape& student = shape.students[si];
    const OpeningShape* opening = opening_of[si];
    const bool taught = !student.class_in[yi].empty();
    if (!taught && opening == nullptr) continue;
    const int s = static_cast<int>(si);
    const std::vector<Line> lines = schedule(shape, student, y, plans, opening).lines;
    const std::int64_t total = total_of(lines);
    std::string from = taught ? joined_on(student, year) : year.first_day;
    if (opening != nullptr && opening->covers_to) from = std::max(from, days_after(*opening->covers_to, 1));
    const std::vector<Pay> pays =
        as_made(taught ? planned(lines, from, year.last_day, s, y) : settle_carried(total, from, s, y), total,
                student, last_pay_day, year, s, y);
    std::int64_t paid = 0;
    for (const Pay& pay : pays) {
      taker.take(fees.payments, s, pay);
      paid += pay.amount;
    }
    if (paid > total) generation_failed("payments", "more paid than the fees of " + student.name);
    fees.balances[si] = total - paid;
    fees.overdue[si] = overdue_of(lines, paid, today);
  }

  std::ranges::stable_sort(fees.payments, {}, &PaymentShape::taken_at);
  const std::string prefix = "R-" + year.first_day.substr(0, 4) + "-";
  for (std::size_t i = 0; i < fees.payments.size(); ++i)
    fees.payments[i].receipt_no = fmt::format("{}{:04}", prefix, i + 1);
  return fees;
}

}  // namespace quorva::bench
