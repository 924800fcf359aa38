// The phone server under load on the large centre, the phone's day of one teacher, and the office's
// phone commands, alone and while phones keep the server busy.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app_state.hpp"
#include "base/clock.hpp"
#include "bench_centre.hpp"
#include "load_driver.hpp"
#include "phone/phone_classes.hpp"
#include "phone/server.hpp"
#include "phone_shape.hpp"
#include "shape_days.hpp"

namespace quorva::bench {
namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

// The phone clock for the length of one benchmark; the other benchmarks keep the bench centre's noon.
class PhoneClock {
 public:
  PhoneClock() : before_(now_seconds()) { set_test_clock(kPhoneMoment.time_since_epoch().count()); }
  ~PhoneClock() { set_test_clock(before_); }
  PhoneClock(const PhoneClock&) = delete;
  PhoneClock& operator=(const PhoneClock&) = delete;

 private:
  std::time_t before_;
};

// A class of the past week that its own teacher took, saved at the office: a phone of that teacher
// may send it again with any markedAt from just after the office's save to the window's close.
struct PastClass {
  std::int64_t batch_id = 0;
  int teacher = 0;
  std::string date;
  std::string office_saved_at;
  std::string absent;   // the ids the office marked absent, as a JSON list
  int last_second = 0;  // of the day: the window's close
  std::atomic<int> next_second{0};
};

// The running server over the large centre, at the phone clock, with every approved phone whose
// teacher's PIN is not locked signed in (the centre keeps one teacher's PIN locked for the dashboard).
class PhoneBench {
 public:
  PhoneBench() : centre_(large_centre()) {
    const PhoneClock clock;
    server_ = start_phone_server(centre_.app(), {.address = "127.0.0.1", .port = 0});
    centre_id_ =
        nlohmann::json::parse(http_once(port(), phone_request(http::verb::get, "/api/centre")).second)
            .value("centreId", "");
    find_signers();
    sessions_.resize(kApprovedPhones);
    for (int t : signers_) {
      const auto [status, body] = sign_in(t);
      if (status == 200)
        sessions_[static_cast<std::size_t>(t)] = nlohmann::json::parse(body).value("session", "");
    }
    find_past_classes();
  }

  std::uint16_t port() const { return server_->port(); }
  const std::string& session(int teacher) const { return sessions_[static_cast<std::size_t>(teacher)]; }
  bool ready() const {
    return !centre_id_.empty() && !past_.empty() && !signers_.empty() &&
           std::ranges::none_of(signers_, [this](int t) { return session(t).empty(); });
  }
  // How many teachers can sign in, and the nth of them (counting round).
  int signers() const { return static_cast<int>(signers_.size()); }
  int signer(std::int64_t n) const { return signers_[static_cast<std::size_t>(n) % signers_.size()]; }
  std::int64_t teacher_id(int teacher) const { return centre_.teacher_id(teacher); }
  AppHandle& app() { return centre_.app(); }
  std::vector<std::unique_ptr<PastClass>>& past() { return past_; }

  std::pair<unsigned, std::string> sign_in(int teacher) { return http_once(port(), login_request(teacher)); }
  HttpRequest login_request(int teacher) const {
    return phone_request(http::verb::post, "/api/login",
                         fmt::format(R"({{"teacherId":{},"pin":"{}","deviceToken":"{}"}})",
                                     teacher_id(teacher), kPin, phone_token(teacher)));
  }
  // The class sent from its teacher's phone, marked at the second of its day.
  HttpRequest save_request(const PastClass& c, std::string_view marked_at) const {
    HttpRequest request = phone_request(
        http::verb::post, "/api/attendance",
        fmt::format(R"({{"centreId":"{}","batchId":{},"date":"{}","absent":{},"markedAt":"{}"}})", centre_id_,
                    c.batch_id, c.date, c.absent, marked_at));
    request.set("X-Device", phone_token(c.teacher));
    return request;
  }
  HttpRequest my_class_request(int teacher) const {
    HttpRequest request = phone_request(http::verb::get, "/api/my-class");
    request.set("X-Session", session(teacher));
    return request;
  }

 private:
  void find_signers() {
    auto db = centre_.app().state()->db.lock();
    for (int t = 0; t < kApprovedPhones; ++t) {
      auto locked = (**db).one_int("SELECT locked_at IS NOT NULL FROM teachers WHERE id = ?1", teacher_id(t));
      if (locked && locked->value_or(1) == 0) signers_.push_back(t);
    }
  }
  void find_past_classes() {
    const std::string today = kPhoneDay;
    const std::string first = days_after(today, -7);
    const WrittenYear& year = centre_.current_year();
    auto db = centre_.app().state()->db.lock();
    for (std::size_t i = 0; i < year.sessions.size(); ++i) {
      const SessionShape& s = year.sessions[i];
      if (s.date < first || s.date >= today || s.substitute) continue;
      auto c = std::make_unique<PastClass>();
      c->batch_id = year.batch_ids[static_cast<std::size_t>(s.batch)];
      c->teacher = s.teacher;
      c->date = s.date;
      c->office_saved_at = s.saved_at;
      nlohmann::json absent = nlohmann::json::array();
      auto q = (**db).query("SELECT student_id FROM student_attendance WHERE session_id = ?1 AND present = 0",
                            year.session_ids[i]);
      while (q && q->next().value_or(false))
        absent.push_back(q->int64(0));
      c->absent = absent.dump();
      const BatchShape& batch = centre_.shape().batches[static_cast<std::size_t>(s.batch)];
      c->last_second = minutes_of(batch.end_time) * 60 + 1800;
      c->next_second = seconds_of_day(s.saved_at) + 1;
      past_.push_back(std::move(c));
    }
  }
  static int seconds_of_day(std::string_view stamp) {
    return minutes_of(stamp.substr(11, 5)) * 60 + std::stoi(std::string(stamp.substr(17, 2)));
  }

  static constexpr const char* kPhoneDay = "2026-11-16";
  BenchCentre& centre_;
  std::unique_ptr<PhoneServer> server_;
  std::string centre_id_;
  std::vector<int> signers_;
  std::vector<std::string> sessions_;  // by teacher; empty for one who cannot sign in
  std::vector<std::unique_ptr<PastClass>> past_;
};

PhoneBench& phone_bench() {
  static PhoneBench bench;
  return bench;
}

// The phone bench, or nothing (the benchmark skipped) when it could not be set up.
PhoneBench* ready_phone_bench(benchmark::State& state) {
  PhoneBench& bench = phone_bench();
  if (bench.ready()) return &bench;
  state.SkipWithError("the phone server or the sign-ins failed");
  return nullptr;
}

std::string marked_at(const PastClass& c, int second) {
  return fmt::format("{}T{:02}:{:02}:{:02}", c.date, second / 3600, second / 60 % 60, second % 60);
}

// A later marking of one of the connection's own classes, so that no other connection's save of the
// same class can overtake it; the office's own time again ("kept") once the window is used up.
HttpRequest later_save(PhoneBench& bench, int connection, int connections, std::int64_t turn) {
  auto& past = bench.past();
  const auto first = static_cast<std::size_t>(connection);
  const auto stride = static_cast<std::size_t>(connections);
  const std::size_t owned = first < past.size() ? (past.size() - first + stride - 1) / stride : 0;
  if (owned == 0)
    return bench.save_request(*past[first % past.size()], past[first % past.size()]->office_saved_at);
  PastClass& c = *past[first + static_cast<std::size_t>(turn) % owned * stride];
  const int second = c.next_second++;
  return bench.save_request(c, second <= c.last_second ? marked_at(c, second) : c.office_saved_at);
}

HttpRequest kept_save(PhoneBench& bench, int connection, std::int64_t turn) {
  auto& past = bench.past();
  const PastClass& c =
      *past[(static_cast<std::size_t>(connection) * 7 + static_cast<std::size_t>(turn)) % past.size()];
  return bench.save_request(c, c.office_saved_at);
}

enum Case { kAppJs, kFrameOnly, kMyClass, kSaveKept, kSaveSaved };

struct CaseInfo {
  const char* name;
  std::int64_t requests;
  unsigned status;
  const char* marker;
};
constexpr CaseInfo kCases[] = {{"GET /app.js", 40'000, 200, ""},
                               {"GET /api/my-class without a session", 40'000, 401, ""},
                               {"GET /api/my-class signed in", 10'000, 200, R"("classes")"},
                               {"POST /api/attendance kept", 10'000, 200, R"("result":"kept")"},
                               {"POST /api/attendance saved", 3'000, 200, R"("result":"saved")"}};

void report(benchmark::State& state, const LoadResult& result, const CaseInfo& info) {
  state.counters["req_per_s"] = result.per_second();
  state.counters["p50_ms"] = result.percentile_ms(50);
  state.counters["p99_ms"] = result.percentile_ms(99);
  state.counters["answered"] = static_cast<double>(result.answered);
  const auto expected = result.statuses.find(info.status);
  const std::int64_t right = expected == result.statuses.end() ? 0 : expected->second;
  if (*info.marker != '\0') state.counters["as_expected"] = static_cast<double>(result.marked);
  if (!result.failure.empty())
    state.SkipWithError(result.failure.c_str());
  else if (right != result.answered)
    state.SkipWithError(
        fmt::format("{} of {} answers were not {}", result.answered - right, result.answered, info.status)
            .c_str());
}

// Case × connections; one pass is the whole run of the case's requests.
void BM_PhoneLoad(benchmark::State& state) {
  const PhoneClock clock;
  PhoneBench* ready = ready_phone_bench(state);
  if (ready == nullptr) return;
  PhoneBench& bench = *ready;
  const auto which = static_cast<Case>(state.range(0));
  const int connections = static_cast<int>(state.range(1));
  const CaseInfo& info = kCases[which];
  state.SetLabel(info.name);
  const RequestMaker make = [&](int connection, std::int64_t turn) -> HttpRequest {
    switch (which) {
      case kAppJs:
        return phone_request(http::verb::get, "/app.js");
      case kFrameOnly:
        return phone_request(http::verb::get, "/api/my-class");
      case kMyClass:
        return bench.my_class_request(bench.signer(connection + turn));
      case kSaveKept:
        return kept_save(bench, connection, turn);
      case kSaveSaved:
        break;
    }
    return later_save(bench, connection, connections, turn);
  };
  LoadResult result;
  for (auto _ : state)
    result = run_load(bench.port(),
                      {.connections = connections, .requests = info.requests, .marker = info.marker}, make);
  report(state, result, info);
}

void phone_load_cases(benchmark::internal::Benchmark* b) {
  for (int which = kAppJs; which <= kSaveSaved; ++which)
    for (int connections : {50, 100})
      b->Args({which, connections});
}

// One teacher's day on the phone: only their classes, each with its register and window.
void BM_PhoneMyClasses(benchmark::State& state) {
  const PhoneClock clock;
  PhoneBench& bench = phone_bench();
  auto state_ptr = bench.app().state();
  const Moment now = now_moment();
  int teacher = 0;
  std::size_t classes = 0;
  std::int64_t calls = 0;
  for (auto _ : state) {
    auto db = state_ptr->db.lock();
    auto day = my_classes(**db, bench.teacher_id(teacher), now);
    if (!day) {
      state.SkipWithError(day.error().text().c_str());
      break;
    }
    classes += day->classes.size();
    ++calls;
    teacher = (teacher + 1) % kApprovedPhones;
  }
  state.counters["classes_per_day"] = calls ? static_cast<double>(classes) / static_cast<double>(calls) : 0;
}

void BM_PhoneDevicesList(benchmark::State& state) {
  const PhoneClock clock;
  phone_bench();
  state.counters["phones"] = kApprovedPhones + kOtherPhones;
  run_command(state, "devices_list");
}

void BM_PhoneSetup(benchmark::State& state) {
  const PhoneClock clock;
  phone_bench();
  run_command(state, "phone_setup");
}

// What the office saw: each command's time, sorted, and the most phone answers that arrived while one
// command ran (the phone jobs it waited behind, when every phone job is a sign-in).
struct OfficeWaits {
  std::vector<double> ms;
  std::int64_t most_answers_during_one = 0;
};

// Office commands one after another, each timed, for as long as `more` says.
OfficeWaits office_command_waits(benchmark::State& state, const std::function<bool(std::size_t)>& more,
                                 const std::atomic<std::int64_t>* phone_answers = nullptr) {
  static const std::pair<std::string, std::string> kCommands[] = {{"devices_list", "{}"},
                                                                  {"attendance_day", R"({"date":null})"}};
  AppHandle& app = phone_bench().app();
  OfficeWaits waits;
  for (std::size_t turn = 0; more(turn); ++turn) {
    const auto& [name, payload] = kCommands[turn % std::size(kCommands)];
    const std::int64_t answers_before = phone_answers ? phone_answers->load() : 0;
    const auto began = Clock::now();
    const CommandAnswer answer = answer_call({name, payload, &app, nullptr});
    waits.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    if (phone_answers)
      waits.most_answers_during_one =
          std::max(waits.most_answers_during_one, phone_answers->load() - answers_before);
    if (answer.kind != CommandAnswer::Kind::Ok) {
      state.SkipWithError(answer.json.substr(0, 300).c_str());
      break;
    }
  }
  std::ranges::sort(waits.ms);
  return waits;
}

void report_waits(benchmark::State& state, std::vector<double> waits_ms, const LoadResult& phones) {
  LoadResult commands;
  commands.latencies_ms = std::move(waits_ms);
  state.counters["commands"] = static_cast<double>(commands.latencies_ms.size());
  state.counters["command_p99_ms"] = commands.percentile_ms(99);
  state.counters["command_max_ms"] = commands.percentile_ms(100);
  state.counters["phone_req_per_s"] = phones.per_second();
  state.counters["phone_p99_ms"] = phones.percentile_ms(99);
  if (!phones.failure.empty()) state.SkipWithError(phones.failure.c_str());
}

// 100 phones: each polls its day and, every fourth request, saves a later marking of its classes; the
// office meanwhile runs 400 commands.
void BM_PhoneOfficeCommandsWhilePhonesPollAndSave(benchmark::State& state) {
  const PhoneClock clock;
  PhoneBench* ready = ready_phone_bench(state);
  if (ready == nullptr) return;
  PhoneBench& bench = *ready;
  for (auto _ : state) {
    std::atomic<bool> stop = false;
    auto phones = std::async(std::launch::async, [&] {
      return run_load(bench.port(), {.connections = 100, .stop = &stop, .marker = R"("result":"saved")"},
                      [&bench](int connection, std::int64_t turn) {
                        return turn % 4 == 3 ? later_save(bench, connection, 100, turn / 4)
                                             : bench.my_class_request(bench.signer(connection));
                      });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the phones get going
    OfficeWaits waits = office_command_waits(state, [](std::size_t turn) { return turn < 400; });
    stop = true;
    const LoadResult load = phones.get();
    report_waits(state, std::move(waits.ms), load);
    // The saves that wrote (the rest found their class already saved later), so the load is seen to commit.
    state.counters["saves_written_per_s"] =
        load.seconds > 0 ? static_cast<double>(load.marked) / load.seconds : 0;
  }
}

// Every teacher who can sign in does so at once: each PIN check (Argon2) runs between two short holds of
// the database lock, so an office command waits behind little of it. sign_ins_waited_max counts the
// sign-ins answered while one command ran (those it waited behind, give or take one answered just as it
// began); command_max_in_sign_ins is the longest command over one sign-in timed alone, own work and noise
// included.
void BM_PhoneOfficeCommandDuringSignIns(benchmark::State& state) {
  const PhoneClock clock;
  PhoneBench* ready = ready_phone_bench(state);
  if (ready == nullptr) return;
  PhoneBench& bench = *ready;
  const auto alone = Clock::now();
  if (bench.sign_in(bench.signer(0)).first != 200) state.SkipWithError("a sign-in failed");
  const double sign_in_ms = std::chrono::duration<double, std::milli>(Clock::now() - alone).count();
  for (auto _ : state) {
    std::atomic<bool> done = false;
    std::atomic<std::int64_t> signed_in = 0;
    auto phones = std::async(std::launch::async, [&] {
      LoadResult result = run_load(
          bench.port(),
          {.connections = bench.signers(), .requests = bench.signers(), .marker = "", .answers = &signed_in},
          [&bench](int connection, std::int64_t) { return bench.login_request(bench.signer(connection)); });
      done = true;
      return result;
    });
    OfficeWaits waits = office_command_waits(
        state, [&](std::size_t) { return !done; }, &signed_in);
    const LoadResult sign_ins = phones.get();
    report_waits(state, std::move(waits.ms), sign_ins);
    state.counters["sign_ins_s"] = sign_ins.seconds;
    state.counters["sign_ins_waited_max"] = static_cast<double>(waits.most_answers_during_one);
  }
  state.counters["sign_in_ms"] = sign_in_ms;
  state.counters["command_max_in_sign_ins"] = state.counters["command_max_ms"] / sign_in_ms;
}

BENCHMARK(BM_PhoneMyClasses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhoneDevicesList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneSetup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneLoad)->Apply(phone_load_cases)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneOfficeCommandsWhilePhonesPollAndSave)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhoneOfficeCommandDuringSignIns)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorva::bench
