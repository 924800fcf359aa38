#pragma once
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_out.hpp"
#include "calendar/years.hpp"
#include "commands/args.hpp"
#include "fees/fee_pages.hpp"
#include "fees/fees.hpp"
#include "fees/payments.hpp"

// How the fee records are written as JSON, for the fee pages and the fee reminder, and how the payment
// form's record is read.
namespace quorva {

// The answer of fees_page.
struct FeesPage {
  Year year;
  std::string today;  // "YYYY-MM-DD"
  std::vector<FeeRow> students;
  FeeTotals totals;
  std::vector<YearItem> years;
  bool read_only = false;
};

// "paid", "partPaid", "overdue", "dueToday" or "notDue".
std::string_view status_name(InstalmentStatus status);
// "noFee", "paidInFull", "onTrack", "dueToday" or "overdue".
std::string_view status_name(FeeStatus status);

void write_json(JsonWriter& out, const FeeBatch& batch);
void write_json(JsonWriter& out, const Instalment& line);
void write_json(JsonWriter& out, const FeeRow& row);
void write_json(JsonWriter& out, const FeeTotals& totals);
void write_json(JsonWriter& out, const PaymentRow& payment);
// A payment as the object write_json writes, appended to the text.
void append_json(std::string& json, const PaymentView& payment);
void write_json(JsonWriter& out, const FeeDetail& detail);
void write_json(JsonWriter& out, const Receipt& receipt);
// The page with the year's payments in their place: write_payments writes each into the open array. They
// are written while they are read, thousands of them, so the page does not hold them.
void write_json(JsonWriter& out, const FeesPage& page,
                const std::function<void(JsonWriter&)>& write_payments);
void write_json(JsonWriter& out, const PaymentView& payment);

// {studentId, amount, mode, reference?, date?}: the first three required, none given twice (or an array
// of the values in that order).
std::expected<PaymentInput, args::Reason> decode_payment_input(const args::Json& value);

}  // namespace quorva
