/*
 * Holds the fixed table of the three import kinds: for each, its text, template sheet and file
 * name, audit word, and ordered columns with headings, help, examples, aliases and what a date
 * cell must not stand for. info finds a kind's entry by the enum's value, and every public
 * accessor reads one field of it. header_key reduces a spreadsheet heading to the lower-case form
 * the alias lists are written in.
 */
#include "import/kinds.hpp"

#include <algorithm>
#include <array>

#include "base/money.hpp"
#include "base/text.hpp"

namespace quorva::import {
namespace {

using Aliases = std::span<const std::string_view>;

// The sample student of the students template recurs in the opening-balances template.
constexpr std::string_view kSampleStudent = "Anjali Menon";
// Used as the example phone in both the students and the opening-balances templates, so the sample
// balance row names the same sample student.
constexpr std::string_view kSampleMobile = "9876543210";

constexpr std::string_view kNameAliases[] = {"name", "student"};
constexpr std::string_view kClassAliases[] = {"std", "standard"};
constexpr std::string_view kAdmissionAliases[] = {"admission", "joined", "joining date", "date of admission"};
constexpr std::string_view kParentAliases[] = {"parent",        "parent name", "guardian",
                                               "guardian name", "father",      "mother"};
constexpr std::string_view kParentPhoneAliases[] = {"parent mobile", "parent's phone", "guardian phone",
                                                    "phone",         "mobile no",      "contact"};
constexpr std::string_view kStudentMobileAliases[] = {"student phone", "student's mobile"};
constexpr std::string_view kBloodAliases[] = {"blood"};
constexpr std::string_view kBatchAliases[] = {"batches", "batch", "batch no", "batch numbers"};
constexpr std::string_view kDiscountAliases[] = {"discount (rs)", "concession"};
constexpr std::string_view kLanguageAliases[] = {"language", "lang"};

// The five required columns come first. The class column is marked Holds::Class and discount
// Holds::Rupees, so a date cell in either gets its own problem instead of the date's text being
// taken as a value. An empty example leaves the template's sample cell blank.
constexpr std::array kStudentColumns = {
    ImportColumn{"name", "Student name", "Full name.", kSampleStudent, kNameAliases, true},
    ImportColumn{"class", "Class", "e.g. 8, 10, Plus One.", "10", kClassAliases, true, Holds::Class},
    ImportColumn{"admissionDate", "Admission date", "DD/MM/YYYY. The day they joined the centre.",
                 "05/06/2026", kAdmissionAliases, true},
    ImportColumn{"parentName", "Parent or guardian name", "", "Suresh Menon", kParentAliases, true},
    ImportColumn{"parentPhone", "Parent phone", "10-digit mobile number. WhatsApp messages go here.",
                 kSampleMobile, kParentPhoneAliases, true},
    ImportColumn{"mobile", "Student mobile", "The student's own number, if any.", "", kStudentMobileAliases,
                 false},
    ImportColumn{"address", "Address", "", "Kaloor, Ernakulam", {}, false},
    ImportColumn{"bloodGroup", "Blood group", "A+, A-, B+, B-, AB+, AB-, O+ or O-.", "B+", kBloodAliases,
                 false},
    ImportColumn{
        "batchIds", "Batch nos.",
        "Batch numbers from the Batches screen, separated by commas. Leave blank to add batches later.",
        "B-10-MAT, B-10-PHY", kBatchAliases, false},
    ImportColumn{"discount", "Discount", "Rupees off the yearly fee.", "500", kDiscountAliases, false,
                 Holds::Rupees},
    ImportColumn{"msgLang", "Message language",
                 "Malayalam, English or Hindi. Blank uses the centre's default.", "Malayalam",
                 kLanguageAliases, false},
};

constexpr std::string_view kTeacherNameAliases[] = {"name", "teacher"};
constexpr std::string_view kTeacherPhoneAliases[] = {"mobile", "mobile no", "contact"};
constexpr std::string_view kSubjectAliases[] = {"subject"};
constexpr std::string_view kPayTypeAliases[] = {"pay", "salary type", "payment type"};
constexpr std::string_view kPayRateAliases[] = {"rate", "salary", "amount"};
constexpr std::string_view kEmergencyAliases[] = {"emergency"};
constexpr std::string_view kJoinedAliases[] = {"joined", "date of joining"};

// The five required columns come first; only payRate is marked Holds::Rupees. Email and address
// have no alias lists.
constexpr std::array kTeacherColumns = {
    ImportColumn{"name", "Teacher name", "Full name.", "Divya Krishnan", kTeacherNameAliases, true},
    ImportColumn{"phone", "Phone", "10-digit mobile number.", "9847012345", kTeacherPhoneAliases, true},
    ImportColumn{"subjects", "Subjects", "Separated by commas.", "Maths, Physics", kSubjectAliases, true},
    ImportColumn{"payType", "Pay type", "Monthly, Per hour or Per class.", "Per class", kPayTypeAliases,
                 true},
    ImportColumn{"payRate", "Pay rate", "Rupees per month, per hour or per class.", "400", kPayRateAliases,
                 true, Holds::Rupees},
    ImportColumn{"email", "Email", "", "", {}, false},
    ImportColumn{"address", "Address", "", "", {}, false},
    ImportColumn{"emergencyContact", "Emergency contact", "Name and number.", "", kEmergencyAliases, false},
    ImportColumn{"joinedOn", "Joining date", "DD/MM/YYYY.", "01/06/2024", kJoinedAliases, false},
};

constexpr std::string_view kWhoAliases[] = {"type", "who"};
constexpr std::string_view kBalancePhoneAliases[] = {"mobile", "parent phone"};
constexpr std::string_view kAmountAliases[] = {"amount", "pending", "balance", "due"};

// All four columns are required. The name has no aliases, and the amount is marked Holds::Rupees,
// so a date typed there is flagged instead of read as a number.
constexpr std::array kBalanceColumns = {
    ImportColumn{"who", "Student or teacher", "Student or Teacher.", "Student", kWhoAliases, true},
    ImportColumn{"name", "Name", "Exactly as in Quorva.", kSampleStudent, {}, true},
    ImportColumn{"phone", "Phone", "Parent phone for a student; the teacher's own phone for a teacher.",
                 kSampleMobile, kBalancePhoneAliases, true},
    ImportColumn{"amount", "Amount pending",
                 "Rupees still owed on the cut-off date: unpaid fees for a student (0 if fully paid), unpaid "
                 "advance for a teacher.",
                 "1500", kAmountAliases, true, Holds::Rupees},
};

// text is the interface name and word the audit name; they differ only for balances ("balances"
// against "opening balances").
struct KindInfo {
  Kind kind;
  std::string_view text;
  std::string_view sheet;
  std::string_view file;
  std::string_view word;
  std::span<const ImportColumn> columns;
};

// Must stay in the order of the Kind enumerators (Students, Teachers, Balances), since info
// indexes this array by the enum's value.
constexpr std::array kKinds = {
    KindInfo{Kind::Students, "students", "Students", "Quorva students template.xlsx", "students",
             kStudentColumns},
    KindInfo{Kind::Teachers, "teachers", "Teachers", "Quorva teachers template.xlsx", "teachers",
             kTeacherColumns},
    KindInfo{Kind::Balances, "balances", "Opening balances", "Quorva opening balances template.xlsx",
             "opening balances", kBalanceColumns},
};

// The kind must be one of the three enumerators; the index is not checked.
const KindInfo& info(Kind kind) {
  return kKinds[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string_view kind_text(Kind kind) {
  return info(kind).text;
}

// An exact, case-sensitive match on text: "balances" gives Kind::Balances, while "Balances" or
// "opening balances" gives nothing.
std::optional<Kind> kind_from_text(std::string_view text) {
  const auto* found = std::ranges::find(kKinds, text, &KindInfo::text);
  if (found == kKinds.end()) return std::nullopt;
  return found->kind;
}

std::span<const ImportColumn> columns(Kind kind) {
  return info(kind).columns;
}

std::string_view sheet_name(Kind kind) {
  return info(kind).sheet;
}

std::string_view template_file_name(Kind kind) {
  return info(kind).file;
}

std::string_view audit_word(Kind kind) {
  return info(kind).word;
}

// Works by code point, so the multi-byte rupee sign is caught as one character; every other
// character is copied byte for byte. For example, "Admission Date*:" becomes "Admission Date  "
// and then "admission date" after the spaces are squashed and the text lowered.
std::string header_key(std::string_view heading) {
  std::string spaced;
  spaced.reserve(heading.size());
  for_each_char(heading, [&](char32_t c, std::string_view bytes) {
    if (c == U'.' || c == U'*' || c == U':' || c == U'(' || c == U')' || c == kRupeeSign) {
      spaced.push_back(' ');
    } else {
      spaced.append(bytes);
    }
  });
  return lower_case(squash_spaces(spaced));
}

}  // namespace quorva::import
