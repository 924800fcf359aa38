/*
 * Exercises the people module at three levels: the pure photo, PIN and JSON-input checks, teacher
 * validation against a migrated database, and the teacher_save, staff_save, teachers_list and
 * staff_list commands run through a started core. Most tests walk a table of named cases under
 * SCOPED_TRACE, so a failure names its case. The PeopleCommands fixture fixes the clock and signs
 * in an owner before each test, and resets the clock after it. Its helpers insert staff, teachers,
 * years and batches with raw SQL, so each test's setup does not pass through the commands it
 * checks. Answers are compared as exact JSON text or by substring.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "app/auth.hpp"
#include "base/clock.hpp"
#include "base/upload.hpp"
#include "people/people_records.hpp"
#include "people/person_fields.hpp"
#include "people/staff.hpp"
#include "people/teachers.hpp"
#include "store/transaction.hpp"
#include "support/command_fixture.hpp"

namespace quorva {
namespace {

// Messages expected by several tests; answers are compared as whole strings, so each must match
// the produced text character for character.
constexpr const char* kNotJpeg = "The photo must be a JPEG picture.";
constexpr const char* kTooLarge = "The photo is too large. Use a smaller picture.";
constexpr const char* kNoPin = "Set a 4 to 6 digit PIN. They use it to sign in.";
constexpr const char* kOnlyOwner = "This is the only owner. Make someone else an owner first.";
// PeopleCommands sets the clock to this, which is why a batch ending 2025-12-14 still blocks a
// teacher from leaving while one ending 2025-12-13 does not.
constexpr std::time_t kDecember14 = 1765706400;  // 2025-12-14, mid-day in India and in UTC

// Copies the characters as bytes, so cases can state expected decoded bytes as readable text.
db::Blob blob_of(std::string_view text) {
  return db::Blob(text.begin(), text.end());
}

// Builds a data URL whose payload decodes to exactly `bytes` bytes of 0xAB, with the same
// kPhotoPrefix that photo_data_url prepends, so the size limit can be probed on both sides of its
// boundary.
std::string photo_of_size(std::size_t bytes) {
  return std::string(kPhotoPrefix) + encode_base64(db::Blob(bytes, 0xAB));
}

// check_photo returns the decoded bytes or nullopt and records at most one problem under the field
// name it is given. An absent or blank photo is no photo and no problem, while the prefix alone is
// an empty blob rather than nullopt. The limit is 200 KiB, so 204800 bytes pass and 204801 are
// refused.
TEST(PhotoCheck, AcceptsOnlyStrictJpegDataUrlsUpTo200KiB) {
  struct Case {
    const char* name;
    std::optional<std::string> photo;
    // Expected return value; nullopt stands both for "no photo" and for a refusal, and problem
    // tells them apart.
    std::optional<db::Blob> bytes;
    // Null when the case must record no problem.
    const char* problem;
  };
  // Decoding is strict: the prefix must be lowercase, no line break may sit inside, padding must
  // be exact, and only the standard alphabet is taken. "QR==" differs from "QQ==" only in the low
  // four bits of its second character, which fall past the single decoded byte and must be zero.
  const Case cases[] = {
      {"no photo", std::nullopt, std::nullopt, nullptr},
      {"blanks", " \t\n", std::nullopt, nullptr},
      {"spaces around are trimmed", "  data:image/jpeg;base64,QUJD \n", blob_of("ABC"), nullptr},
      {"prefix alone is an empty photo", "data:image/jpeg;base64,", db::Blob{}, nullptr},
      {"padded", "data:image/jpeg;base64,QQ==", blob_of("A"), nullptr},
      {"a PNG", "data:image/png;base64,QUJD", std::nullopt, kNotJpeg},
      {"prefix in another case", "data:image/JPEG;base64,QUJD", std::nullopt, kNotJpeg},
      {"a file path", "C:\\photos\\me.jpg", std::nullopt, kNotJpeg},
      {"line break inside", "data:image/jpeg;base64,QU\nJD", std::nullopt, kNotJpeg},
      {"padding missing", "data:image/jpeg;base64,QQ", std::nullopt, kNotJpeg},
      {"surplus padding", "data:image/jpeg;base64,QQ===", std::nullopt, kNotJpeg},
      {"leftover bits set", "data:image/jpeg;base64,QR==", std::nullopt, kNotJpeg},
      {"URL-safe alphabet", "data:image/jpeg;base64,-_-_", std::nullopt, kNotJpeg},
      {"204800 bytes", photo_of_size(204800), db::Blob(204800, 0xAB), nullptr},
      {"204801 bytes", photo_of_size(204801), std::nullopt, kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh FieldErrors per case keeps problems from one case out of the next case's comparison.
    FieldErrors errors;
    EXPECT_EQ(check_photo(errors, "photo", c.photo), c.bytes);
    std::vector<Problem> expected;
    // The problem is keyed by "photo" because that is the field name passed to check_photo above.
    if (c.problem) expected.push_back({"photo", c.problem});
    EXPECT_EQ(errors.problems(), expected);
  }
}

// photo_data_url must give standard padded base64 after the prefix, pass nullopt through, and
// produce text that check_photo decodes back to the very same bytes.
TEST(PhotoDataUrl, IsStandardBase64AndRoundTripsExactly) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(photo_data_url(blob_of(plain)), std::string(kPhotoPrefix) + encoded);
  }
  EXPECT_EQ(photo_data_url(std::nullopt), std::nullopt);

  // Counting down from 255 puts bytes with all top bits set first, so even the short prefixes
  // encode to '/' characters and the alphabet's last symbols are covered.
  db::Blob every_byte;
  for (int i = 0; i < 256; ++i)
    every_byte.push_back(static_cast<std::uint8_t>(255 - i));
  // Sizes 0 to 5 hit each remainder mod 3 and thus each padding form; 256 is 85 × 3 + 1, so the
  // full table also ends in "==".
  for (std::size_t size : {0, 1, 2, 3, 4, 5, 256}) {
    SCOPED_TRACE(size);
    // The cast is needed because iterator arithmetic takes the signed difference type.
    db::Blob bytes(every_byte.begin(), every_byte.begin() + static_cast<std::ptrdiff_t>(size));
    FieldErrors errors;
    EXPECT_EQ(check_photo(errors, "photo", photo_data_url(bytes)), bytes);
    EXPECT_TRUE(errors.empty());
  }
}

// pin_for_save trims the PIN and returns a hash only for a non-blank PIN that passes the rules. A
// missing or blank PIN gives nullopt, which is a problem only for a new person (exists false); for
// an existing one it means "keep the stored hash". Problems are keyed by "pin".
TEST(PeoplePin, ForSaveHashesANewPinKeepsABlankOneAndRefusesNoneForANewPerson) {
  test::TempDir dir;
  test::FakePlatform platform(dir.path());
  struct Case {
    const char* name;
    bool exists;
    std::optional<std::string> pin;
    std::optional<std::string> hashed_pin;
    const char* problem;
  };
  const Case cases[] = {
      {"new person, no PIN", false, std::nullopt, std::nullopt, kNoPin},
      {"new person, blanks", false, "   ", std::nullopt, kNoPin},
      {"existing person, no PIN", true, std::nullopt, std::nullopt, nullptr},
      {"existing person, blanks", true, " \t", std::nullopt, nullptr},
      {"too easy", true, "1111", std::nullopt,
       "That PIN is too easy to guess (like 1111 or 1234). Choose another."},
      {"not digits", false, "12a4", std::nullopt, "The PIN must be 4 to 6 digits."},
      {"hashed without its blanks", false, " 2580 ", "2580", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FieldErrors errors;
    auto hash = pin_for_save(errors, platform, c.exists, c.pin);
    // ASSERT rather than EXPECT, so the case stops before dereferencing hashed_pin when the
    // presence of a hash is wrong.
    ASSERT_EQ(hash.has_value(), c.hashed_pin.has_value());
    if (hash) {
      // Checked through pin_matches instead of by text, so the test does not depend on the hash's
      // format.
      EXPECT_TRUE(pin_matches(*hash, *c.hashed_pin));
    }
    std::vector<Problem> expected;
    if (c.problem) expected.push_back({"pin", c.problem});
    EXPECT_EQ(errors.problems(), expected);
  }
}

// decode_teacher_input takes either an object keyed by camelCase names, ignoring unknown keys, or
// a positional array of at most 13 elements; missing fields keep their defaults. Null is taken
// only where the field allows it (id, address, photo, active); a null name, pay rate or subject
// list is refused, as are fractions, wrong types and a repeated key, each with its exact message.
TEST(PeopleRecords, InputsDecodeFromObjectsAndArraysAndRefuseWhatTheyDoNotTake) {
  // Same thirteen values, in array order, as the object and array texts below.
  TeacherInput teacher{.id = 4,
                       .name = "Meera",
                       .phone = "9847011111",
                       .email = "m@x.in",
                       .address = std::nullopt,
                       .emergency_contact = "Ravi",
                       .photo = std::nullopt,
                       .joined_on = "2024-06-01",
                       .subjects = {"Maths", "Physics"},
                       .pay_type = "per_class",
                       .pay_rate = 500,
                       .pin = "2580",
                       .active = false};
  // The trailing "extra" key checks that unknown keys are skipped, not refused.
  const std::string teacher_object =
      R"({"id":4,"name":"Meera","phone":"9847011111","email":"m@x.in","address":null,"emergencyContact":"Ravi",)"
      R"("photo":null,"joinedOn":"2024-06-01","subjects":["Maths","Physics"],"payType":"per_class",)"
      R"("payRate":500,"pin":"2580","active":false,"extra":[1]})";
  const std::string teacher_array =
      R"([4,"Meera","9847011111","m@x.in",null,"Ravi",null,"2024-06-01",["Maths","Physics"],"per_class",500,"2580",false])";
  struct Case {
    const char* name;
    std::string text;
    std::expected<TeacherInput, std::string> decoded;
  };
  // What a short array with a null id and a name decodes to: a default input with only the name
  // set.
  TeacherInput meera;
  meera.name = "Meera";
  // "array of fourteen" drops the closing bracket and appends ",1]", so only the length differs
  // from the valid array. "null active" decodes to a default input, showing that a null active
  // keeps the default while a null name is refused.
  const Case teacher_cases[] = {
      {"object with an unknown key", teacher_object, teacher},
      {"array of all thirteen", teacher_array, teacher},
      {"short array takes defaults", R"([null,"Meera"])", meera},
      {"empty object takes defaults", "{}", TeacherInput{}},
      {"null active", R"({"active":null})", TeacherInput{}},
      {"array of fourteen", teacher_array.substr(0, teacher_array.size() - 1) + ",1]",
       std::unexpected("invalid length 14, expected struct TeacherInput with at most 13 elements")},
      {"a string", R"("Meera")",
       std::unexpected(R"(invalid type: string "Meera", expected struct TeacherInput)")},
      {"a key twice", R"({"name":"A","name":"B"})", std::unexpected("duplicate field `name`")},
      {"null name", R"({"name":null})", std::unexpected("invalid type: null, expected a string")},
      {"null name in an array", R"([null,null])", std::unexpected("invalid type: null, expected a string")},
      {"null pay rate", R"({"payRate":null})", std::unexpected("invalid type: null, expected i64")},
      {"fraction of pay", R"({"payRate":1.5})",
       std::unexpected("invalid type: floating point `1.5`, expected i64")},
      {"subjects as text", R"({"subjects":"Maths"})",
       std::unexpected(R"(invalid type: string "Maths", expected a sequence)")},
      {"subjects null", R"({"subjects":null})", std::unexpected("invalid type: null, expected a sequence")},
      {"a number among subjects", R"({"subjects":["Maths",1]})",
       std::unexpected("invalid type: integer `1`, expected a string")},
      {"active as text", R"({"active":"yes"})",
       std::unexpected(R"(invalid type: string "yes", expected a boolean)")},
  };
  for (const auto& c : teacher_cases) {
    SCOPED_TRACE(c.name);
    // parse_payload turns the text into a value tree, and its root is what the decoder receives.
    EXPECT_EQ(decode_teacher_input(args::parse_payload(c.text).root), c.decoded);
  }

  // Expected decoding of both texts below; fields left unset keep their defaults.
  StaffInput staff;
  staff.name = "Binu";
  staff.job_title = "Front office";
  staff.access_role = "office";
  staff.phone = "9847022222";
  staff.monthly_salary = 12000;
  staff.active = true;
  // Index 10 holds the salary and index 12 active; the nulls fill the optional positions between.
  const std::string staff_array =
      R"([null,"Binu","Front office","office","9847022222",null,null,null,null,null,12000,null,true])";
  // The 14-element case adds only a null, so the length limit holds even when the extra element
  // carries nothing.
  const std::pair<std::string, std::expected<StaffInput, std::string>> staff_cases[] = {
      {R"({"name":"Binu","jobTitle":"Front office","accessRole":"office","phone":"9847022222","monthlySalary":12000,"active":true})",
       staff},
      {staff_array, staff},
      {staff_array.substr(0, staff_array.size() - 1) + ",null]",
       std::unexpected("invalid length 14, expected struct StaffInput with at most 13 elements")},
      {R"({"accessRole":null})", std::unexpected("invalid type: null, expected a string")},
      {R"({"monthlySalary":null})", std::unexpected("invalid type: null, expected i64")},
      {"7", std::unexpected("invalid type: integer `7`, expected struct StaffInput")},
  };
  for (const auto& [text, decoded] : staff_cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(decode_staff_input(args::parse_payload(text).root), decoded);
  }
}

// A migrated database for the checks that run below the commands.
class TeacherValidation : public ::testing::Test {
 protected:
  // The smallest input that passes; each case below starts from it and changes only what it tests.
  // The phone's space must be stripped on the way through.
  static TeacherInput valid_input() {
    TeacherInput input;
    input.name = "Meera Nair";
    input.phone = "98470 11111";
    input.subjects = {"Maths"};
    input.pay_type = "per_class";
    input.pay_rate = 500;
    return input;
  }
  // Validates as of 2025-12-14 with false as the last argument. With these arguments a new teacher
  // without a PIN passes, as the "all valid" case shows, since valid_input sets no PIN.
  std::expected<ValidTeacher, AppError> validate(const TeacherInput& input) {
    return validate_teacher(*db_, platform_, input,
                            Date{std::chrono::year{2025}, std::chrono::December, std::chrono::day{14}},
                            false);
  }

  // dir_ is declared first so it is built before db_ opens its file inside it and destroyed only
  // after db_ and platform_.
  test::TempDir dir_;
  std::unique_ptr<db::Db> db_ = test::open_test_db(dir_ / "quorva.db");
  test::FakePlatform platform_{dir_.path()};
};

// Validation collects every broken rule instead of stopping at the first; the error must equal
// AppError::invalid with the full problem list in order ("nothing given" yields four). Monthly pay
// runs from 1 to 500000 and per-hour and per-class pay from 1 to 50000, both ends inclusive.
// Subjects may be up to 40 characters, and the pay type must match exactly, with no capitals or
// blanks.
TEST_F(TeacherValidation, CollectsEveryBrokenRule) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this function pointer, so each case can carry its edit in the
    // table.
    void (*edit)(TeacherInput&);
    std::vector<Problem> problems;
  };
  const Case cases[] = {
      {"all valid", [](TeacherInput&) {}, {}},
      {"subject of 40 characters", [](TeacherInput& t) { t.subjects = {std::string(40, 'a')}; }, {}},
      {"subject of 41 characters",
       [](TeacherInput& t) {
         // Only the second subject is too long, yet the field gets a single problem.
         t.subjects = {"Maths", std::string(41, 'a')};
       },
       {{"subjects", "Keep each subject under 40 characters."}}},
      {"no subjects", [](TeacherInput& t) { t.subjects = {}; }, {{"subjects", "Add at least one subject."}}},
      {"only blank subjects",
       [](TeacherInput& t) {
         // Blank subjects are dropped before counting, so this counts as no subjects.
         t.subjects = {"  ", ""};
       },
       {{"subjects", "Add at least one subject."}}},
      {"pay type with a capital",
       [](TeacherInput& t) {
         t.pay_type = "Monthly";
         // The zero rate raises no payRate problem here, because the rate is not checked against
         // any range when the pay type is unknown.
         t.pay_rate = 0;
       },
       {{"payType", "Choose how this teacher is paid."}}},
      {"pay type with a blank",
       [](TeacherInput& t) { t.pay_type = " per_class"; },
       {{"payType", "Choose how this teacher is paid."}}},
      {"pay type empty",
       [](TeacherInput& t) { t.pay_type = ""; },
       {{"payType", "Choose how this teacher is paid."}}},
      {"monthly 0",
       [](TeacherInput& t) {
         t.pay_type = "monthly";
         // Zero is below the monthly minimum of 1.
         t.pay_rate = 0;
       },
       {{"payRate", "Enter the pay (₹1 to ₹5,00,000)."}}},
      {"monthly 500000",
       [](TeacherInput& t) {
         t.pay_type = "monthly";
         // 500000 is the inclusive monthly maximum.
         t.pay_rate = 500000;
       },
       {}},
      {"monthly 500001",
       [](TeacherInput& t) {
         t.pay_type = "monthly";
         t.pay_rate = 500001;
       },
       {{"payRate", "Enter the pay (₹1 to ₹5,00,000)."}}},
      {"per hour 0",
       [](TeacherInput& t) {
         t.pay_type = "per_hour";
         // Per-hour pay shares the per-class range of 1 to 50000.
         t.pay_rate = 0;
       },
       {{"payRate", "Enter the pay (₹1 to ₹50,000)."}}},
      {"per hour 50000",
       [](TeacherInput& t) {
         t.pay_type = "per_hour";
         t.pay_rate = 50000;
       },
       {}},
      {"per hour 50001",
       [](TeacherInput& t) {
         t.pay_type = "per_hour";
         t.pay_rate = 50001;
       },
       {{"payRate", "Enter the pay (₹1 to ₹50,000)."}}},
      {"per class 0",
       [](TeacherInput& t) { t.pay_rate = 0; },
       {{"payRate", "Enter the pay (₹1 to ₹50,000)."}}},
      {"per class 50000", [](TeacherInput& t) { t.pay_rate = 50000; }, {}},
      {"per class 50001",
       [](TeacherInput& t) { t.pay_rate = 50001; },
       {{"payRate", "Enter the pay (₹1 to ₹50,000)."}}},
      {"30 February",
       [](TeacherInput& t) { t.joined_on = "2024-02-30"; },
       {{"joinedOn", "Enter the joining date."}}},
      {"blank joining date", [](TeacherInput& t) { t.joined_on = "  "; }, {}},
      {"imported with a PIN that breaks the rules",
       [](TeacherInput& t) { t.pin = "1111"; },
       {{"pin", "That PIN is too easy to guess (like 1111 or 1234). Choose another."}}},
      {"nothing given",
       [](TeacherInput& t) { t = TeacherInput{}; },
       {{"name", "Enter the teacher's name."},
        {"phone", "Enter a mobile number."},
        {"subjects", "Add at least one subject."},
        {"payType", "Choose how this teacher is paid."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TeacherInput input = valid_input();
    c.edit(input);
    auto valid = validate(input);
    // gtest evaluates the streamed message only when the expectation fails, so error() is reached
    // only when valid holds an error.
    if (c.problems.empty())
      EXPECT_TRUE(valid) << valid.error().text();
    else
      EXPECT_EQ(valid.error(), AppError::invalid(c.problems));
  }
}

// Validation cleans its input, and write_teacher stores the cleaned values while still storing a
// new teacher as active. Because validation here lets a teacher without a PIN through, the stored
// pin_hash is NULL.
TEST_F(TeacherValidation, CleansSubjectsAndDatesAndTheImportStoresATeacherWithoutAPin) {
  TeacherInput input = valid_input();
  // Traced: "Maths" is kept; " maths " and "MATHS" repeat it ignoring case and are dropped; "" is
  // dropped; "Physics" is kept; "  Social   Science " is trimmed and its inner run of blanks
  // collapsed. The first spelling and the input order survive.
  input.subjects = {"Maths", " maths ", "", "Physics", "  Social   Science ", "MATHS"};
  // Trimmed and zero-padded to 2024-06-01.
  input.joined_on = " 2024-6-1 ";
  input.active = false;  // a new teacher is stored active all the same
  auto valid = validate(input);
  ASSERT_TRUE(valid) << valid.error().text();
  EXPECT_EQ(valid->subjects, (std::vector<std::string>{"Maths", "Physics", "Social Science"}));
  EXPECT_EQ(valid->joined_on, "2024-06-01");
  EXPECT_EQ(valid->phone, "9847011111");
  EXPECT_FALSE(valid->pin_hash);

  // write_teacher runs inside in_transaction with the transaction's handle and receives both the
  // raw input and the validated values.
  auto id = in_transaction(*db_, [&](db::Db& tx) { return write_teacher(tx, input, *valid); });
  ASSERT_TRUE(id);
  // In SQLite, || with NULL yields NULL, so ifnull turns a missing hash into '-' and keeps the
  // whole row visible.
  EXPECT_EQ(*db_->one_text("SELECT ifnull(pin_hash, '-') || '|' || active || '|' || joined_on FROM teachers"),
            "-|1|2024-06-01");
  // The subquery orders by rowid, so the concatenation follows insertion order.
  EXPECT_EQ(*db_->one_text("SELECT group_concat(subject, ',') FROM (SELECT subject FROM teacher_subjects "
                           "ORDER BY rowid)"),
            "Maths,Physics,Social Science");
  // The audit detail lists its keys in alphabetical order and records whether the PIN changed, not
  // the PIN or the phone.
  EXPECT_EQ(*db_->one_text("SELECT action || ' ' || detail FROM audit_log"),
            R"(teacher.create {"active":true,"name":"Meera Nair","payRate":500,"payType":"per_class",)"
            R"("pinChanged":false,"subjects":["Maths","Physics","Social Science"]})");
}

// A started core with the clock at 14 December 2025 and an owner signed in without a real PIN hash.
class PeopleCommands : public test::CommandFixture {
 protected:
  // The base SetUp must run first because add_staff writes through db(); the owner row is then
  // signed in as the acting user.
  void SetUp() override {
    test::CommandFixture::SetUp();
    set_test_clock(kDecember14);
    owner_ = add_staff("Asha", "owner");
    set_user(*state_, OfficeUser{owner_, "Asha", AccessRole::Owner});
  }
  // Clears the fixed clock before the base teardown, so the fixed time does not carry into code
  // that runs afterwards.
  void TearDown() override {
    set_test_clock(std::nullopt);
    test::CommandFixture::TearDown();
  }

  // Inserts directly with a fixed phone, salary 15000 and the placeholder hash 'stored-hash',
  // which the tests check a save leaves untouched. Returns the new row id.
  std::int64_t add_staff(const std::string& name, const std::string& role, bool active = true) {
    EXPECT_TRUE(
        db().run("INSERT INTO staff (name, access_role, phone, monthly_salary, pin_hash, active) "
                 "VALUES (?1, ?2, '9847012345', 15000, 'stored-hash', ?3)",
                 name, role, active));
    return db().last_insert_rowid();
  }
  // Teacher rows get per-class pay of 500 and the same placeholder hash, with no subjects.
  std::int64_t add_teacher(const std::string& name, bool active = true) {
    EXPECT_TRUE(
        db().run("INSERT INTO teachers (name, phone, pay_type, pay_rate, pin_hash, active) "
                 "VALUES (?1, '9847011111', 'per_class', 500, 'stored-hash', ?2)",
                 name, active));
    return db().last_insert_rowid();
  }
  // The current year comes from running teachers_list (see the comment below), and its id is read
  // back through count. The other branch inserts a past year with one instalment plan, which
  // add_batch needs to pick a plan id for that year.
  std::int64_t year_id(bool current = true) {
    if (current) {
      // The first six characters are {"ok": only when the command succeeded.
      EXPECT_EQ(call("teachers_list").substr(0, 6), "{\"ok\":");  // makes the current year
      return count("SELECT id FROM academic_years WHERE is_current = 1");
    }
    EXPECT_TRUE(
        db().run("INSERT INTO academic_years (name, starts_on, ends_on) VALUES ('2024–25', "
                 "'2024-06-01', '2025-03-31')"));
    std::int64_t id = db().last_insert_rowid();
    EXPECT_TRUE(db().run("INSERT INTO instalment_plans (academic_year_id, name) VALUES (?1, 'Full')", id));
    return id;
  }
  // The batch takes the smallest plan id of its year; class, subject, start date and fee are
  // fixed, so cases vary only the year, code, teacher, end date and active flag.
  void add_batch(std::int64_t year, const std::string& code, std::int64_t teacher, const std::string& end,
                 bool active = true) {
    EXPECT_TRUE(db().run(
        "INSERT INTO batches (academic_year_id, code, class, subject, teacher_id, start_date, end_date, "
        "yearly_fee, plan_id, active) SELECT ?1, ?2, '10', 'Maths', ?3, '2024-06-01', ?4, 12000, min(id), ?5 "
        "FROM instalment_plans WHERE academic_year_id = ?1",
        year, code, teacher, end, active));
  }
  // The command expects the teacher object under a "teacher" key in its argument JSON.
  std::string save_teacher_cmd(const nlohmann::json& teacher) {
    return call("teacher_save", nlohmann::json{{"teacher", teacher}}.dump());
  }
  std::string save_staff_cmd(const nlohmann::json& staff) {
    return call("staff_save", nlohmann::json{{"staff", staff}}.dump());
  }
  // The double space in the name and the space in the phone check that saved answers come back
  // cleaned. A null pin keeps an existing hash on update, and a null id means a new teacher.
  static nlohmann::json teacher_json(std::optional<std::int64_t> id) {
    nlohmann::json t = {{"name", "Meera  Nair"},  {"phone", "98470 11111"}, {"subjects", {"Maths"}},
                        {"payType", "per_class"}, {"payRate", 500},         {"pin", nullptr}};
    t["id"] = id ? nlohmann::json(*id) : nlohmann::json(nullptr);
    return t;
  }
  // Same cleaning checks as teacher_json; there is no "pin" key at all, which behaves like a blank
  // PIN.
  static nlohmann::json staff_json(std::optional<std::int64_t> id, const std::string& role = "office") {
    nlohmann::json s = {
        {"name", "Binu  Thomas"}, {"accessRole", role}, {"phone", "98470 22222"}, {"monthlySalary", 12000}};
    s["id"] = id ? nlohmann::json(*id) : nlohmann::json(nullptr);
    return s;
  }
  // Returns "actor_kind actor_id entity detail" from the newest audit row for the action, with '-'
  // for NULL columns and "none" when no row matches.
  std::string last_audit(const std::string& action) {
    return db()
        .one_text(
            "SELECT actor_kind || ' ' || ifnull(actor_id, '-') || ' ' || ifnull(entity, '-') || ' ' || "
            "detail "
            "FROM audit_log WHERE action = ?1 ORDER BY id DESC LIMIT 1",
            action)
        ->value_or("none");
  }
  // Builds the exact answer for a single problem; problems are serialised as [field, message]
  // pairs. The strings go in without JSON escaping, so they must hold no quote or backslash.
  static std::string invalid(const std::string& field, const std::string& message) {
    return R"({"err":{"kind":"invalid","problems":[[")" + field + R"(",")" + message + R"("]]}})";
  }

  // Id of the owner signed in by SetUp; audit rows expect it as the acting staff id.
  std::int64_t owner_ = 0;
};

using TeacherSave = PeopleCommands;
using TeacherList = PeopleCommands;
using StaffSave = PeopleCommands;
using StaffList = PeopleCommands;

// Without a PIN a new teacher is refused; with one it is saved. It is stored active even though
// "active" is false, the photo is decoded and stored as bytes, and the audit names the owner as
// actor.
TEST_F(TeacherSave, NewTeacherNeedsAPinAndIsStoredActiveWithTheAuditSayingSo) {
  EXPECT_EQ(save_teacher_cmd(teacher_json(std::nullopt)), invalid("pin", kNoPin));
  nlohmann::json teacher = teacher_json(std::nullopt);
  teacher["pin"] = "4826";
  teacher["active"] = false;
  teacher["photo"] = "data:image/jpeg;base64,QUJD";
  teacher["joinedOn"] = "2024-06-01";
  // Predicts the new id before saving; ifnull makes it 1 when the table is empty and max(id) is
  // NULL.
  std::int64_t id = count("SELECT ifnull(max(id), 0) + 1 FROM teachers");
  EXPECT_EQ(
      save_teacher_cmd(teacher),
      R"({"ok":{"id":)" + std::to_string(id) +
          R"(,"name":"Meera Nair","phone":"9847011111","email":null,"address":null,"emergencyContact":null,)"
          R"("photo":"data:image/jpeg;base64,QUJD","joinedOn":"2024-06-01","subjects":["Maths"],)"
          R"("payType":"per_class","payRate":500,"hasPin":true,"pinLocked":false,"active":true,"batches":[]}})");
  // hex(photo) of 414243 is the bytes of "ABC", the payload the data URL above decodes to.
  EXPECT_EQ(*db().one_text("SELECT active || '|' || failed_pins || '|' || ifnull(locked_at, '-') || '|' || "
                           "hex(photo) FROM teachers WHERE id = ?1",
                           id),
            "1|0|-|414243");
  EXPECT_EQ(
      last_audit("teacher.create"),
      "staff " + std::to_string(owner_) +
          R"( - {"active":true,"name":"Meera Nair","payRate":500,"payType":"per_class","pinChanged":true,)"
          R"("subjects":["Maths"]})");
}

// A blank PIN keeps the stored hash, failed count and lock, so the answer still reports pinLocked;
// a null photo and an empty joinedOn clear both columns. A new PIN replaces the hash, resets
// failed_pins to 0 and clears locked_at.
TEST_F(TeacherSave, ABlankPinKeepsTheHashAndLockAndANewPinUnlocks) {
  std::int64_t id = add_teacher("Meera");
  ASSERT_TRUE(
      db().run("UPDATE teachers SET failed_pins = 5, locked_at = '2025-12-01T10:00:00', photo = x'FF', "
               "joined_on = '2024-06-01' WHERE id = ?1",
               id));
  // A CASE is used because SQLite's hex(NULL) gives an empty string rather than NULL, so ifnull
  // would not turn it into '-'.
  auto stored = [&] {
    return *db().one_text(
        "SELECT pin_hash || '|' || failed_pins || '|' || ifnull(locked_at, '-') || '|' || "
        "CASE WHEN photo IS NULL THEN '-' ELSE hex(photo) END || '|' || ifnull(joined_on, '-') FROM teachers "
        "WHERE id = ?1",
        id);
  };

  nlohmann::json teacher = teacher_json(id);
  teacher["pin"] = "  ";
  teacher["photo"] = nullptr;
  teacher["joinedOn"] = "";
  std::string answer = save_teacher_cmd(teacher);
  // Substring checks, since the full answer also carries the id and every other field.
  EXPECT_NE(answer.find(R"("photo":null,"joinedOn":null,)"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("hasPin":true,"pinLocked":true,"active":true)"), std::string::npos) << answer;
  EXPECT_EQ(stored(), "stored-hash|5|2025-12-01T10:00:00|-|-");
  EXPECT_NE(last_audit("teacher.update").find(R"("pinChanged":false)"), std::string::npos);

  teacher["pin"] = "4826";
  EXPECT_NE(save_teacher_cmd(teacher).find(R"("hasPin":true,"pinLocked":false)"), std::string::npos);
  std::string hash = **db().one_text("SELECT pin_hash FROM teachers WHERE id = ?1", id);
  EXPECT_TRUE(pin_matches(hash, "4826"));
  EXPECT_EQ(stored(), hash + "|0|-|-|-");
  EXPECT_NE(last_audit("teacher.update").find(R"("pinChanged":true)"), std::string::npos);
}

// Leaving is refused while the teacher has an active batch, of any academic year, ending today or
// later. The codes are listed sorted and joined by ", ". Ended, inactive or reassigned batches do
// not block, and a refusal leaves the teacher active.
TEST_F(TeacherSave, CannotLeaveWhileAnActiveBatchOfAnyYearEndsTodayOrLater) {
  const std::int64_t current = year_id();
  const std::int64_t last_year = year_id(false);
  // Owns the batches of the "given to another teacher" case, so they never belong to the teacher
  // being saved.
  const std::int64_t other = add_teacher("Other");
  struct Batch {
    std::int64_t year;
    const char* code;
    bool own;
    const char* end;
    bool active;
  };
  struct Case {
    const char* name;
    std::vector<Batch> batches;
    const char* codes;  // null when leaving is allowed
  };
  const Case cases[] = {
      {"ends today, codes sorted",
       {{current, "MATH-B", true, "2025-12-14", true}, {current, "MATH-A", true, "2026-03-31", true}},
       "MATH-A, MATH-B"},
      {"last year's batch still running", {{last_year, "OLD-1", true, "2026-01-31", true}}, "OLD-1"},
      {"ended yesterday", {{current, "MATH-C", true, "2025-12-13", true}}, nullptr},
      {"made inactive", {{current, "MATH-D", true, "2026-03-31", false}}, nullptr},
      {"given to another teacher", {{current, "MATH-E", false, "2026-03-31", true}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case adds its own teacher, named after the case, so batches added by earlier cases
    // cannot block later ones.
    std::int64_t id = add_teacher(c.name);
    for (const auto& b : c.batches)
      add_batch(b.year, b.code, b.own ? id : other, b.end, b.active);
    nlohmann::json teacher = teacher_json(id);
    teacher["active"] = false;
    std::string answer = save_teacher_cmd(teacher);
    if (c.codes) {
      EXPECT_EQ(answer, invalid("active", std::string("This teacher still takes ") + c.codes +
                                              ". Give those batches to another teacher first."));
      // count returns the single selected value, here the active flag itself.
      EXPECT_EQ(count("SELECT active FROM teachers WHERE id = " + std::to_string(id)), 1);
    } else {
      EXPECT_NE(answer.find(R"("active":false)"), std::string::npos) << answer;
      EXPECT_EQ(count("SELECT active FROM teachers WHERE id = " + std::to_string(id)), 0);
    }
  }
}

// An unknown id fails without writing anything: no audit row and no subject rows.
TEST_F(TeacherSave, AnUnknownIdFailsAndWritesNothing) {
  EXPECT_EQ(save_teacher_cmd(teacher_json(99)),
            R"({"err":{"kind":"failed","message":"That teacher no longer exists."}})");
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action LIKE 'teacher.%'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM teacher_subjects"), 0);
}

// The office user is refused before the input is checked: the new teacher here has no PIN, yet the
// answer is the permission message, not the PIN problem.
TEST_F(TeacherSave, OnlyAnOwnerSaves) {
  set_user(*state_, OfficeUser{add_staff("Binu", "office"), "Binu", AccessRole::Office});
  EXPECT_EQ(
      save_teacher_cmd(teacher_json(std::nullopt)),
      R"({"err":{"kind":"failed","message":"Only the owner can add teachers or change their pay and PINs."}})");
  EXPECT_EQ(
      save_staff_cmd(staff_json(std::nullopt)),
      R"({"err":{"kind":"failed","message":"Only the owner can add office staff or change their pay and PINs."}})");
}

// Once a save is committed, the answer must not invite a second save, even when the read-back finds nothing.
TEST_F(PeopleCommands, ACommittedSaveAnswersFromTheWrittenValuesWhenItCannotBeReadBack) {
  std::int64_t teacher = add_teacher("Meera");
  std::int64_t clerk = add_staff("Binu", "office");
  // Each trigger deletes the saved row the moment its update audit row is inserted, so the
  // read-back after the save finds nothing.
  ASSERT_TRUE(
      db().exec("CREATE TRIGGER vanish_teacher AFTER INSERT ON audit_log WHEN NEW.action = 'teacher.update' "
                "BEGIN DELETE FROM teachers WHERE id = " +
                std::to_string(teacher) +
                "; END; "
                "CREATE TRIGGER vanish_staff AFTER INSERT ON audit_log WHEN NEW.action = 'staff.update' "
                "BEGIN DELETE FROM staff WHERE id = " +
                std::to_string(clerk) + "; END;"));

  // The answer is built from the written values: the cleaned name and phone, hasPin true because
  // the existing hash was kept, and no batches.
  EXPECT_EQ(
      save_teacher_cmd(teacher_json(teacher)),
      R"({"ok":{"id":)" + std::to_string(teacher) +
          R"(,"name":"Meera Nair","phone":"9847011111","email":null,"address":null,"emergencyContact":null,)"
          R"("photo":null,"joinedOn":null,"subjects":["Maths"],"payType":"per_class","payRate":500,)"
          R"("hasPin":true,"pinLocked":false,"active":true,"batches":[]}})");
  EXPECT_EQ(
      save_staff_cmd(staff_json(clerk)),
      R"({"ok":{"id":)" + std::to_string(clerk) +
          R"(,"name":"Binu Thomas","jobTitle":null,"accessRole":"office","phone":"9847022222","email":null,)"
          R"("address":null,"emergencyContact":null,"photo":null,"joinedOn":null,"monthlySalary":12000,)"
          R"("hasPin":true,"pinLocked":false,"active":true}})");
  // The rows are really gone, so the answers above cannot have come from a read-back.
  EXPECT_EQ(count("SELECT count(*) FROM teachers WHERE id = " + std::to_string(teacher)), 0);
  EXPECT_EQ(count("SELECT count(*) FROM staff WHERE id = " + std::to_string(clerk)), 0);
}

// Active teachers come before inactive ones, each ordered by name ignoring case. Subjects keep
// their insertion order, and batches are the current year's active ones sorted by code. An office
// user sees the same list with payRate set to 0.
TEST_F(TeacherList, ActiveFirstByNameWithTheYearsBatchesAndPayHiddenFromOffice) {
  const std::int64_t current = year_id();
  const std::int64_t last_year = year_id(false);
  add_teacher("meera");
  const std::int64_t anil = add_teacher("Anil");
  add_teacher("Zara", false);
  add_teacher("bala", false);
  ASSERT_TRUE(
      db().run("INSERT INTO teacher_subjects (teacher_id, subject) VALUES (?1, 'Physics'), "
               "(?1, 'Chemistry')",
               anil));
  add_batch(current, "PHY-2", anil, "2026-03-31");
  add_batch(current, "PHY-1", anil, "2025-09-30");  // ended but still active: listed
  add_batch(current, "PHY-0", anil, "2026-03-31", false);
  add_batch(last_year, "OLD-9", anil, "2025-03-31");

  // Keeps only the "ok" payload, the array of teachers.
  nlohmann::json owner_view = nlohmann::json::parse(call("teachers_list"))["ok"];
  std::vector<std::string> names;
  for (const auto& t : owner_view)
    names.push_back(t["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Anil", "meera", "bala", "Zara"}));
  EXPECT_EQ(owner_view[0]["subjects"], nlohmann::json({"Physics", "Chemistry"}));
  EXPECT_EQ(owner_view[0]["batches"], nlohmann::json({"PHY-1", "PHY-2"}));
  EXPECT_EQ(owner_view[1]["batches"], nlohmann::json::array());
  EXPECT_EQ(owner_view[0]["payRate"], 500);

  set_user(*state_, OfficeUser{add_staff("Binu", "office"), "Binu", AccessRole::Office});
  nlohmann::json office_view = nlohmann::json::parse(call("teachers_list"))["ok"];
  // Zeroing pay in the owner's view lets one full comparison prove that pay is the only
  // difference.
  for (auto& t : owner_view)
    t["payRate"] = 0;
  EXPECT_EQ(office_view, owner_view);
}

// The PIN is trimmed before hashing, the job title cleaned, and the person stored active. The
// audit detail has alphabetical keys without the phone or job title.
TEST_F(StaffSave, NewPersonNeedsAPinAndIsStoredActive) {
  EXPECT_EQ(save_staff_cmd(staff_json(std::nullopt)), invalid("pin", kNoPin));
  nlohmann::json staff = staff_json(std::nullopt);
  staff["pin"] = " 4826 ";
  staff["active"] = false;
  staff["jobTitle"] = " Front  office ";
  // No ifnull here: the owner inserted in SetUp keeps the table non-empty.
  std::int64_t id = count("SELECT max(id) + 1 FROM staff");
  EXPECT_EQ(
      save_staff_cmd(staff),
      R"({"ok":{"id":)" + std::to_string(id) +
          R"(,"name":"Binu Thomas","jobTitle":"Front office","accessRole":"office","phone":"9847022222",)"
          R"("email":null,"address":null,"emergencyContact":null,"photo":null,"joinedOn":null,)"
          R"("monthlySalary":12000,"hasPin":true,"pinLocked":false,"active":true}})");
  EXPECT_EQ(
      last_audit("staff.create"),
      "staff " + std::to_string(owner_) +
          R"( - {"accessRole":"office","active":true,"monthlySalary":12000,"name":"Binu Thomas","pinChanged":true})");
  EXPECT_TRUE(pin_matches(**db().one_text("SELECT pin_hash FROM staff WHERE id = ?1", id), "4826"));
}

TEST_F(StaffSave, ABlankPinKeepsTheLockAndANewPinUnlocks) {
  std::int64_t clerk = add_staff("Binu", "office");
  ASSERT_TRUE(
      db().run("UPDATE staff SET failed_pins = 5, locked_at = '2025-12-01T10:00:00' WHERE id = ?1", clerk));
  auto stored = [&] {
    return *db().one_text(
        "SELECT pin_hash || '|' || failed_pins || '|' || ifnull(locked_at, '-') FROM staff WHERE id = ?1",
        clerk);
  };
  // staff_json carries no "pin" key, so this save keeps the hash and the lock.
  EXPECT_NE(save_staff_cmd(staff_json(clerk)).find(R"("pinLocked":true)"), std::string::npos);
  EXPECT_EQ(stored(), "stored-hash|5|2025-12-01T10:00:00");
  nlohmann::json staff = staff_json(clerk);
  staff["pin"] = "4826";
  EXPECT_NE(save_staff_cmd(staff).find(R"("pinLocked":false)"), std::string::npos);
  std::string hash = **db().one_text("SELECT pin_hash FROM staff WHERE id = ?1", clerk);
  EXPECT_TRUE(pin_matches(hash, "4826"));
  EXPECT_EQ(stored(), hash + "|0|-");
}

// The access role must match exactly, the salary runs from 0 to 500000 inclusive, the name is kept
// under 80 characters and the job title under 60, and impossible dates are refused. Every case
// saves the same clerk, and the passing ones really update it.
TEST_F(StaffSave, FieldRules) {
  const std::int64_t clerk = add_staff("Binu", "office");
  struct Case {
    const char* name;
    const char* key;
    nlohmann::json value;
    const char* field;  // null when the save goes through
    const char* message;
  };
  const char* kRole = "Choose what this person can do in the app.";
  const char* kSalary = "Enter the monthly salary (₹0 to ₹5,00,000).";
  const Case cases[] = {
      {"role with a capital", "accessRole", "Office", "accessRole", kRole},
      {"role with a blank", "accessRole", " office", "accessRole", kRole},
      {"role empty", "accessRole", "", "accessRole", kRole},
      {"salary -1", "monthlySalary", -1, "monthlySalary", kSalary},
      {"salary 500001", "monthlySalary", 500001, "monthlySalary", kSalary},
      {"salary 0", "monthlySalary", 0, nullptr, nullptr},
      {"salary 500000", "monthlySalary", 500000, nullptr, nullptr},
      {"30 February", "joinedOn", "2025-02-30", "joinedOn", "Enter the joining date."},
      {"name too long", "name", std::string(81, 'a'), "name", "Keep the name under 80 characters."},
      {"job title too long", "jobTitle", std::string(61, 'a'), "jobTitle",
       "Keep the job title under 60 characters."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json staff = staff_json(clerk);
    staff[c.key] = c.value;
    std::string answer = save_staff_cmd(staff);
    if (c.field)
      EXPECT_EQ(answer, invalid(c.field, c.message));
    else
      EXPECT_EQ(answer.substr(0, 6), "{\"ok\":") << answer;
  }
  // Counted after the loop, because the passing cases above add update rows of their own.
  const std::int64_t updates = count("SELECT count(*) FROM audit_log WHERE action = 'staff.update'");
  EXPECT_EQ(save_staff_cmd(staff_json(99)),
            R"({"err":{"kind":"failed","message":"That person no longer exists."}})");
  EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE action = 'staff.update'"), updates);
}

// Demoting or deactivating an owner is refused when no other active owner would remain. Another
// active owner counts even without a PIN, and an owner who already left can be changed freely. A
// refusal leaves the row an active owner.
TEST_F(StaffSave, TheLastActiveOwnerCannotBeDemotedOrLeave) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, bool>> other_owners;  // (role, active)
    bool target_active;
    const char* role;
    bool active;
    bool refused;
  };
  const Case cases[] = {
      {"only owner made office", {}, true, "office", true, true},
      {"only owner leaves", {}, true, "owner", false, true},
      {"only owner stays owner", {}, true, "owner", true, false},
      {"the other owner has left", {{"owner", false}}, true, "office", true, true},
      {"an office member is no owner", {{"office", true}}, true, "office", true, true},
      {"a second active owner without a PIN", {{"owner", true}}, true, "office", false, false},
      {"an owner who already left", {}, false, "office", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the owner from SetUp as well, so only this case's rows decide; the saves still run as
    // the user set on state_ in SetUp.
    ASSERT_TRUE(db().run("DELETE FROM staff"));
    std::int64_t target = add_staff("Asha", "owner", c.target_active);
    for (const auto& [role, active] : c.other_owners) {
      std::int64_t other = add_staff("Other", role, active);
      // Removing the other person's hash shows the rule counts owners without needing a PIN.
      ASSERT_TRUE(db().run("UPDATE staff SET pin_hash = NULL WHERE id = ?1", other));
    }
    nlohmann::json staff = staff_json(target, c.role);
    staff["active"] = c.active;
    std::string answer = save_staff_cmd(staff);
    if (c.refused) {
      // The refusal is keyed by accessRole even when only "active" changed, as in "only owner
      // leaves".
      EXPECT_EQ(answer, invalid("accessRole", kOnlyOwner));
      EXPECT_EQ(*db().one_text("SELECT access_role || active FROM staff WHERE id = ?1", target), "owner1");
    } else {
      EXPECT_EQ(answer.substr(0, 6), "{\"ok\":") << answer;
    }
  }
}

// Active owners come first, then active office staff, then those who left, owners before office;
// within each group names are compared ignoring case. Salaries come from add_staff (15000), and an
// office user sees the same list with monthlySalary set to 0.
TEST_F(StaffList, ActiveOwnersThenOfficeThenThoseWhoLeftWithSalaryHiddenFromOffice) {
  add_staff("Chitra", "office", false);
  const std::int64_t binu = add_staff("binu", "office");
  add_staff("Dev", "owner", false);
  add_staff("anu", "owner");
  nlohmann::json owner_view = nlohmann::json::parse(call("staff_list"))["ok"];
  std::vector<std::string> names;
  for (const auto& s : owner_view)
    names.push_back(s["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"anu", "Asha", "binu", "Dev", "Chitra"}));
  EXPECT_EQ(owner_view[0]["monthlySalary"], 15000);

  set_user(*state_, OfficeUser{binu, "binu", AccessRole::Office});
  nlohmann::json office_view = nlohmann::json::parse(call("staff_list"))["ok"];
  for (auto& s : owner_view)
    s["monthlySalary"] = 0;
  EXPECT_EQ(office_view, owner_view);
}

}  // namespace
}  // namespace quorva
