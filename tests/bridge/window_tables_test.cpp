// The office interface's tables in the program's own window (WebKitGTK, run under Xvfb) at its usual
// and its smallest size, with every text at its longest: each inside its card, and in a table that
// can't fit and scrolls inside its card, each place the keys reach comes into sight, a click acts
// where it points and moves nothing, and a long list follows what scrolls it as the window changes
// between those sizes.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "bridge/office_window.hpp"
#include "support/test_support.hpp"

namespace quorva {
namespace {

// Every text at its longest, all at once: batches with batch nos. of 20 characters with dashes and
// without, rooms of 29 and 30, a subject of 40, an extra name with a word of 18 letters and a plan
// of 60, under teachers of 18- and 19-letter words and one of 42 letters without a space; students
// whose names have no space, one with a discount, who paid by UPI and by cheque to office staff with
// an 18-letter word in her name and to one of 42 letters without a space.
constexpr char kLongestTexts[] = R"(
INSERT INTO academic_years (id, name, starts_on, ends_on, is_current) VALUES (1, '2026–27', '2026-06-01', '2027-03-31', 1);
INSERT INTO instalment_plans (id, academic_year_id, name) VALUES (1, 1, 'Four instalments, due in June, September, December and March');
INSERT INTO instalment_plan_parts (plan_id, seq, due_date, percent) VALUES
  (1, 1, '2026-06-01', 25), (1, 2, '2026-09-01', 25), (1, 3, '2026-12-01', 25), (1, 4, '2027-03-01', 25);
INSERT INTO teachers (id, name, phone, pay_type, pay_rate) VALUES
  (2, 'Venkatasubramanian Thiruvananthapuram', '9847000002', 'monthly', 20000),
  (3, 'Satyanarayanamurthy Venkatasubrahmanyam', '9847000003', 'per_class', 550),
  (4, 'Kunnummalvalappilputhanpurayilabdulrahiman', '9847000004', 'per_class', 500);
INSERT INTO teacher_subjects (teacher_id, subject) VALUES (2, 'Computer Science'), (3, 'Accountancy with Computerised Accounting'),
  (3, 'Biology'), (4, 'Accountancy');
INSERT INTO batches (id, academic_year_id, code, class, subject, label, teacher_id, room, start_date, end_date, yearly_fee, plan_id) VALUES
  (1, 1, 'PLUS2-COMP-SCIENCE-B', 'Plus Two Science (B)', 'Computer Science', 'Sunday crash course, repeaters', 2,
   'Annexe, Second Floor, Room 204', '2026-06-01', '2027-03-31', 24000, 1),
  (2, 1, 'PLUS2-COMMERCE-A', 'Plus Two', 'Accountancy with Computerised Accounting', NULL, 3,
   'Main Block, Upstairs Room 204', '2026-06-01', '2027-03-31', 22500, 1),
  (3, 1, 'ENTRANCE-2027-THIRUV', '12', 'Biology', 'Thiruvananthapuram repeaters', 3, 'Room 3', '2026-06-01',
   '2027-03-31', 30000, 1),
  (4, 1, 'PLUSTWOCOMMERCE2027A', 'Plus One', 'Accountancy', NULL, 4, NULL, '2026-06-01', '2027-03-31', 300000, 1);
INSERT INTO timetable (batch_id, weekday, start_time, end_time) VALUES (1, 1, '11:00', '12:00'), (2, 2, '11:00', '12:00'),
  (3, 3, '06:30', '07:30'), (4, 4, '10:00', '11:00');
INSERT INTO students (id, name, class, parent_name, parent_phone, admission_date, discount) VALUES
  (1, 'Abdulrahmanshafeequepoovathingalkunnummalvalappilputhanpurayilkizhakkethilmanzil', 'Plus Two',
   'Venkatesan Satyanarayanamurthy', '9847000011', '2026-06-01', 10000),
  (2, 'Kunnummalvalappilputhanpurayilabdulrahiman', 'Plus One', 'Abdul Rahiman', '9847000012', '2026-06-01', 0);
INSERT INTO batch_students (batch_id, student_id, fee, joined_on) VALUES (2, 1, 22500, '2026-06-01'),
  (4, 2, 300000, '2026-06-01');
INSERT INTO staff (id, name, job_title, access_role, phone, monthly_salary) VALUES
  (2, 'Lakshmi Venkatasubramanian', 'Accounts', 'office', '9447012346', 14000),
  (3, 'Kunnummalvalappilputhanpurayilabdulrahiman', 'Accounts', 'office', '9447012347', 13000);
INSERT INTO payments (id, student_id, academic_year_id, amount, mode, reference, receipt_no, paid_at, taken_by) VALUES
  (1, 1, 1, 6000, 'upi', 'UPI000000435545', 'R-2026-0001', '2026-07-01T10:00:00', 2),
  (2, 1, 1, 6000, 'cheque', 'CHQ 004512 Federal Bank, Thrissur Branch', 'R-2026-0002', '2026-09-01T10:00:00', 2),
  (3, 2, 1, 75000, 'upi', 'UPI000000435546', 'R-2026-0003', '2026-09-02T10:00:00', 3);
)";

// Payments enough that the list draws only the rows in view: 400 more, in October, from the student
// whose name has no space, so that the oldest is still R-2026-0001.
constexpr char kManyPayments[] = R"(
WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < 403)
INSERT INTO payments (id, student_id, academic_year_id, amount, mode, receipt_no, paid_at, taken_by)
  SELECT i, 2, 1, 100, 'cash', 'R-2026-' || printf('%04d', i), '2026-10-01T10:00:00', 3 FROM n;
)";

// Whether the box scrolls its content.
constexpr char kScrolls[] = "(box) => box.scrollHeight > box.clientHeight + 1";
// Scrolls the box to its end, again as the rows drawn there are measured and lengthen the list, as a
// person would; whether the last row drawn of the table is the oldest payment, wholly in sight in it.
constexpr char kOldestPaymentInSightAtEnd[] = R"((table, box) => {
  box.scrollTop = box.scrollHeight;
  const last = [...table.tBodies[0].rows].filter((row) => row.dataset.i).at(-1);
  if (!last?.textContent.includes('R-2026-0001')) return false;
  const row = last.getBoundingClientRect();
  const frame = box.getBoundingClientRect();
  return row.top >= frame.top && row.bottom <= frame.bottom + 1 && row.bottom <= innerHeight;
})";
std::string call_on(const char* function, const std::string& arguments) {
  return std::string("(") + function + ")(" + arguments + ")";
}

struct Size {
  int width;
  int height;
};
constexpr Size kUsual{1280, 800};
constexpr Size kSmallest{1000, 640};

class OfficeTablesTest : public test::OfficeWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OfficeWindowTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(seed(kLongestTexts));
  }

  // Shows the screen at hash, on its tab of that key when given, and waits until it has drawn table.
  void show_table(const std::string& hash, const std::string& table, const std::string& tab = "") {
    if (!opened_) {
      ASSERT_NO_FATAL_FAILURE(open("#view:not([aria-busy]) h1", hash));
      opened_ = true;
    }
    ASSERT_EQ(evaluate("location.hash = '" + hash + "'"), hash);
    const std::string view = "document.querySelector('#view:not([aria-busy])')?";
    const std::string drawn = view + ".querySelector('" + table + " tbody tr') != null";
    if (tab.empty()) {
      ASSERT_NO_FATAL_FAILURE(wait_for(drawn));
      return;
    }
    const std::string tab_button = "[data-tab=\"" + tab + "\"]";
    const std::string chosen = view + ".querySelector('" + tab_button + "[aria-selected=true]') != null";
    ASSERT_NO_FATAL_FAILURE(wait_for(view + ".querySelector('" + tab_button + "') != null"));
    // A tab chosen again draws the screen anew, which would replace the rows under the next step while
    // the first drawing's already count as drawn.
    if (evaluate(chosen) != "true") {
      ASSERT_EQ(evaluate("document.querySelector('#view " + tab_button + "').click(); 'chosen'"), "chosen");
    }
    ASSERT_NO_FATAL_FAILURE(wait_for(chosen + " && " + drawn));
  }

  // The problems of what the page shows now, as the browser tests find them: "[]" when there are none.
  std::string hidden_values() { return evaluate(page_script("hidden-values.js")); }
  // "null" when the focused element is in sight, else what cuts it.
  std::string focus_out_of_sight() { return evaluate(page_script("focus-in-sight.js")); }
  // Whether the box of the table scrolls sideways.
  std::string scrolls_sideways(const std::string& table) {
    return evaluate(
        "(() => { const box = document.querySelector('#view " + table +
        "').closest('.scroll-x'); return box !== null && box.scrollWidth > box.clientWidth + 1; })()");
  }

  // Tab until the focus is on an element that matches selector; a few presses at most.
  void tab_to(const std::string& selector) {
    for (int presses = 0; presses < 10; ++presses) {
      if (evaluate("document.activeElement.matches('" + selector + "')") == "true") return;
      ASSERT_NO_FATAL_FAILURE(press(GDK_KEY_Tab));
    }
    FAIL() << "Tab never reached " << selector;
  }

  // Scrolls the box of selector as a person may have left it, at a place of sideways-clicks.js, and
  // clicks where the place says; the place stays in window.spot.
  void click_in_box(const std::string& place, const std::string& selector) {
    ASSERT_EQ(evaluate("window.spot = (" + page_script("sideways-clicks.js") + ")." + place + "('" +
                       selector + "'); window.spot.ready"),
              "true")
        << selector << ": no box scrolls sideways to try";
    ASSERT_NO_FATAL_FAILURE(
        click(std::stod(evaluate("window.spot.x")), std::stod(evaluate("window.spot.y"))));
  }
  // How far the box of the table has scrolled since the place was found.
  std::string scrolled_since_spot(const std::string& table) {
    return evaluate("document.querySelector('#view " + table +
                    "').closest('.scroll-x').scrollLeft - window.spot.scrollLeft");
  }
  // Waits until a dialog whose title starts with the text of the expression title stands open.
  void dialog_opens(const std::string& title) {
    ASSERT_NO_FATAL_FAILURE(wait_for("document.querySelector('[role=dialog] h2')?.textContent.startsWith(" +
                                     title + ") === true"));
  }

  static std::string page_script(const char* name) {
    return test::read_file(test::data_folder().parent_path() / "browser" / name);
  }

  bool opened_ = false;
};

// A table with every text at its longest fits its card in the usual window, no amount cut or
// wrapped; in the smallest, one whose columns can't fit (a batch no. and an extra name with a word of
// 18 letters beside a teacher of 42 letters, a teacher of 19-letter words beside a 40-character
// subject, a name without spaces beside a UPI reference and a taker of 42 letters) scrolls inside
// its card, in a box whose scroll bar is in sight on the first screen.
TEST_F(OfficeTablesTest, EachTableStaysInsideItsCard) {
  const struct {
    const char* hash;
    const char* tab;
    const char* table;
    bool sideways_when_smallest;
  } screens[] = {
      {"#batches", "", ".tbl.batches", true},
      {"#teachers", "teachers", ".tbl.staff-list", true},
      {"#fees", "overdue", ".tbl.fee-rows", false},
      {"#fees", "payments", ".tbl.payments", true},
  };
  for (const auto& size : {kUsual, kSmallest}) {
    ASSERT_NO_FATAL_FAILURE(resize(size.width, size.height));
    for (const auto& screen : screens) {
      SCOPED_TRACE(std::string(screen.hash) + " at " + std::to_string(size.width));
      ASSERT_NO_FATAL_FAILURE(show_table(screen.hash, screen.table, screen.tab));
      EXPECT_EQ(hidden_values(), "[]");
      const bool sideways = size.width == kSmallest.width && screen.sideways_when_smallest;
      EXPECT_EQ(scrolls_sideways(screen.table), sideways ? "true" : "false");
    }
  }
}

// In a table that scrolls inside its card, Tab brings each place into sight: the buttons at the end
// of a payment's row, cut at the card's edge, and a teacher's row whose start was scrolled away.
TEST_F(OfficeTablesTest, TabBringsEachStopOfAWideTableIntoSight) {
  ASSERT_NO_FATAL_FAILURE(resize(kSmallest.width, kSmallest.height));
  ASSERT_NO_FATAL_FAILURE(show_table("#fees", ".tbl.payments", "payments"));
  ASSERT_EQ(scrolls_sideways(".tbl.payments"), "true");
  ASSERT_EQ(evaluate("document.querySelector('#view [role=tab][aria-selected=true]').focus(); 'on the tab'"),
            "on the tab");
  ASSERT_NO_FATAL_FAILURE(tab_to("[data-receipt]"));
  for (int stop = 0; stop < 4; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    EXPECT_EQ(focus_out_of_sight(), "null");
    ASSERT_NO_FATAL_FAILURE(press(GDK_KEY_Tab));
  }

  ASSERT_NO_FATAL_FAILURE(show_table("#teachers", ".tbl.staff-list", "teachers"));
  ASSERT_EQ(scrolls_sideways(".tbl.staff-list"), "true");
  ASSERT_EQ(
      evaluate(
          "(() => { const box = document.querySelector('#view .tbl.staff-list').closest('.scroll-x');"
          "box.scrollLeft = box.scrollWidth; document.querySelector('#view [role=tab][aria-selected=true]')"
          ".focus(); return 'scrolled away'; })()"),
      "scrolled away");
  ASSERT_NO_FATAL_FAILURE(tab_to("tr"));
  EXPECT_EQ(focus_out_of_sight(), "null");
}

// A mouse press focuses too, and moves no box: the click acts on what was under the pointer, a button
// cut at the card's edge pressed on its last pixels, a teacher's row with the box at its end.
TEST_F(OfficeTablesTest, AClickInAWideTableActsThereAndLeavesTheBox) {
  ASSERT_NO_FATAL_FAILURE(resize(kSmallest.width, kSmallest.height));
  ASSERT_NO_FATAL_FAILURE(show_table("#fees", ".tbl.payments", "payments"));
  const struct {
    const char* button;
    const char* opens;
  } buttons[] = {{"[data-receipt]", "'Receipt '"}, {"[data-cancel]", "'Cancel receipt '"}};
  for (const auto& button : buttons) {
    SCOPED_TRACE(button.button);
    ASSERT_NO_FATAL_FAILURE(
        click_in_box("lastPixelShown", std::string("#view .tbl.payments ") + button.button));
    ASSERT_NO_FATAL_FAILURE(dialog_opens(button.opens));
    EXPECT_EQ(scrolled_since_spot(".tbl.payments"), "0");
    ASSERT_NO_FATAL_FAILURE(press(GDK_KEY_Escape));
    ASSERT_NO_FATAL_FAILURE(wait_for("document.querySelector('[role=dialog]') === null"));
  }

  ASSERT_NO_FATAL_FAILURE(show_table("#teachers", ".tbl.staff-list", "teachers"));
  ASSERT_NO_FATAL_FAILURE(click_in_box("rowScrolledToEnd", "#view .tbl.staff-list tbody tr.clickable"));
  ASSERT_NO_FATAL_FAILURE(dialog_opens("'Edit ' + window.spot.name"));
  EXPECT_EQ(scrolled_since_spot(".tbl.staff-list"), "0");
}

// The list of payments follows what scrolls it when the window crosses the narrow width, whether it
// showed or another tab did meanwhile: in the smallest window a box of its own, in the usual one the
// view. Scrolled to its end, its last row is drawn in sight, and the list is still drawn in part.
TEST_F(OfficeTablesTest, LongPaymentsFollowWhatScrollsThemAcrossTheNarrowWidth) {
  ASSERT_NO_FATAL_FAILURE(seed(kManyPayments));
  const struct {
    Size from;
    Size to;
    const char* meanwhile;
  } cases[] = {
      {kSmallest, kUsual, ""},
      {kUsual, kSmallest, ""},
      {kSmallest, kUsual, "all"},
      {kUsual, kSmallest, "all"},
  };
  const std::string table = "document.querySelector('#view .tbl.payments')";
  for (const auto& c : cases) {
    const bool narrow = c.to.width == kSmallest.width;
    SCOPED_TRACE(std::to_string(c.from.width) + " to " + std::to_string(c.to.width) + " on the tab '" +
                 c.meanwhile + "'");
    ASSERT_NO_FATAL_FAILURE(resize(c.from.width, c.from.height));
    // Away and back, so that Fees is drawn afresh at this size.
    ASSERT_NO_FATAL_FAILURE(show_table("#batches", ".tbl.batches"));
    ASSERT_NO_FATAL_FAILURE(show_table("#fees", ".tbl.payments", "payments"));
    if (*c.meanwhile) {
      ASSERT_NO_FATAL_FAILURE(show_table("#fees", ".tbl.fee-rows", c.meanwhile));
    }
    ASSERT_NO_FATAL_FAILURE(resize(c.to.width, c.to.height));
    if (*c.meanwhile) {
      ASSERT_NO_FATAL_FAILURE(show_table("#fees", ".tbl.payments", "payments"));
    }

    const std::string box = narrow ? table + ".closest('.table-box')" : "document.querySelector('#view')";
    ASSERT_EQ(evaluate(call_on(kScrolls, box)), "true");
    ASSERT_NO_FATAL_FAILURE(wait_for(call_on(kOldestPaymentInSightAtEnd, table + ", " + box)));
    EXPECT_EQ(evaluate(table + ".tBodies[0].rows.length < 200"), "true");
  }
}

}  // namespace
}  // namespace quorva
