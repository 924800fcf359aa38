/*
 * Builds the JSON argument strings of the bench's save commands from the generated centre's shapes
 * and stored ids. Each builder fills an ordered_json object, so keys are written in the order
 * listed, wraps it under one key naming the record, and dumps it compactly. Optional texts become
 * JSON null when absent. bad_plan_save_args goes through plan_save_args, so the refused plan is
 * written the same way as a real one.
 */
#include "payloads.hpp"

#include <nlohmann/json.hpp>

#include "bench_centre.hpp"

namespace quorva::bench {
namespace {

using Json = nlohmann::ordered_json;

// An absent text is written as null rather than left out, so every record carries all its keys.
Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

// The student index is not range-checked; each entry of batches is an index turned into its stored
// id, kept in the order given, and an empty list sends an empty array.
std::string student_save_args(const BenchCentre& centre, int student, const std::vector<int>& batches) {
  const StudentShape& s = centre.shape().students[static_cast<std::size_t>(student)];
  Json ids = Json::array();
  for (int b : batches)
    ids.push_back(centre.batch_id(b));
  // The class is the one the student has in kCurrentYear.
  const Json record = {{"id", centre.student_id(student)},
                       {"name", s.name},
                       {"class", s.class_in[kCurrentYear]},
                       {"address", optional_text(s.address)},
                       {"bloodGroup", optional_text(s.blood_group)},
                       {"mobile", optional_text(s.mobile)},
                       {"parentName", s.parent_name},
                       {"parentPhone", s.parent_phone},
                       {"admissionDate", s.admission_date},
                       {"discount", s.discount},
                       {"msgLang", optional_text(s.msg_lang)},
                       {"batchIds", ids}};
  return Json{{"student", record}}.dump();
}

std::string batch_save_args(const BenchCentre& centre, int batch) {
  const BatchShape& b = centre.shape().batches[static_cast<std::size_t>(batch)];
  const YearShape& year = centre.shape().years[kCurrentYear];
  // The dates come from the current year's first and last days, not from the batch; planId
  // dereferences the plan's stored id, so that plan must have one.
  const Json record = {{"id", centre.batch_id(batch)},
                       {"code", b.code},
                       {"class", b.class_name},
                       {"subject", b.subject},
                       {"label", optional_text(b.label)},
                       {"teacherId", centre.teacher_id(b.teacher)},
                       {"days", b.days},
                       {"startTime", b.start_time},
                       {"endTime", b.end_time},
                       {"room", b.room},
                       {"capacity", b.capacity ? Json(*b.capacity) : Json(nullptr)},
                       {"startDate", year.first_day},
                       {"endDate", year.last_day},
                       {"yearlyFee", b.yearly_fee},
                       {"planId", *centre.current_year().plans[static_cast<std::size_t>(b.plan)].id}};
  return Json{{"batch", record}}.dump();
}

std::string teacher_save_args(const BenchCentre& centre, int teacher,
                              const std::vector<std::string>& subjects) {
  const TeacherShape& t = centre.shape().teachers[static_cast<std::size_t>(teacher)];
  // The photo is always the bench's data URL; address, emergencyContact and pin go as null.
  const Json record = {{"id", centre.teacher_id(teacher)},
                       {"name", t.name},
                       {"phone", t.phone},
                       {"email", optional_text(t.email)},
                       {"address", nullptr},
                       {"emergencyContact", nullptr},
                       {"photo", photo_data_url()},
                       {"joinedOn", t.joined_on},
                       {"subjects", subjects},
                       {"payType", t.pay_type},
                       {"payRate", t.pay_rate},
                       {"pin", nullptr},
                       {"active", true}};
  return Json{{"teacher", record}}.dump();
}

std::string plan_save_args(const Plan& plan) {
  Json parts = Json::array();
  for (const Part& part : plan.parts)
    parts.push_back({{"due", part.due}, {"percent", part.percent}});
  // A plan without an id sends null, which is how bad_plan_save_args reaches it.
  return Json{
      {"plan", {{"id", plan.id ? Json(*plan.id) : Json(nullptr)}, {"name", plan.name}, {"parts", parts}}}}
      .dump();
}

std::string bad_plan_save_args(int parts) {
  Plan plan{.id = std::nullopt, .name = "Weekly", .parts = {}, .batches = 0};
  // Builds that many copies of one part with an empty due date and 0 %: 3 gives three equal parts,
  // 0 an empty array.
  plan.parts.assign(static_cast<std::size_t>(parts), Part{.due = "", .percent = 0});
  return plan_save_args(plan);
}

std::string whatsapp_save_args(const Setup& setup) {
  Json templates = Json::array();
  // Templates keep the setup's order and send only kind, lang and body.
  for (const Template& t : setup.templates)
    templates.push_back({{"kind", t.kind}, {"lang", t.lang}, {"body", t.body}});
  return Json{
      {"setup",
       {{"defaultLang", setup.default_lang}, {"countryCode", setup.country_code}, {"templates", templates}}}}
      .dump();
}

}  // namespace quorva::bench
