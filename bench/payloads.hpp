#pragma once
#include <string>
#include <vector>

#include "calendar/plans.hpp"
#include "messages/whatsapp.hpp"

// The JSON arguments of the commands the benchmarks send, built from the generated centre as the
// office interface would send them.
namespace quorva::bench {

class BenchCentre;

// student_save of a current student, in the current year's batches of the layout given.
std::string student_save_args(const BenchCentre& centre, int student, const std::vector<int>& batches);
// batch_save of a current-year batch, unchanged.
std::string batch_save_args(const BenchCentre& centre, int batch);
// teacher_save of a teacher with the subjects given, photo sent back, PIN kept.
std::string teacher_save_args(const BenchCentre& centre, int teacher,
                              const std::vector<std::string>& subjects);
// plan_save of the plan as it is.
std::string plan_save_args(const Plan& plan);
// plan_save of a new plan whose every part lacks its due date and has 0 %.
std::string bad_plan_save_args(int parts);
// whatsapp_save of the setup given.
std::string whatsapp_save_args(const Setup& setup);

}  // namespace quorva::bench
