-- Quorva: the tuition centre's records, all in one database.
--
-- Conventions of every table:
--   * Dates are TEXT 'YYYY-MM-DD', times of day TEXT 'HH:MM' (24-hour clock),
--     moments TEXT in local time 'YYYY-MM-DDTHH:MM:SS'. All three sort as
--     text, so the date and time checks below compare them as text.
--   * Money is INTEGER whole rupees. Flags are INTEGER 0 or 1, each checked.
--   * Photos are BLOBs holding a small JPEG, so one file (and one backup)
--     holds everything.
--   * id columns are INTEGER PRIMARY KEY: the engine assigns them.
--   * Foreign keys are enforced by the connection. A plain REFERENCES makes
--     the delete of a still-referenced row fail; only the references marked
--     ON DELETE CASCADE take their dependent rows with them.

-- The centre's details and the program's options, one text value per key.
CREATE TABLE settings (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

-- Every batch, instalment plan and payment belongs to one academic year.
CREATE TABLE academic_years (
    id         INTEGER PRIMARY KEY,
    name       TEXT NOT NULL UNIQUE,
    starts_on  TEXT NOT NULL,
    ends_on    TEXT NOT NULL,
    is_current INTEGER NOT NULL DEFAULT 0 CHECK (is_current IN (0, 1)),
    archived   INTEGER NOT NULL DEFAULT 0 CHECK (archived IN (0, 1)),
    CHECK (ends_on > starts_on)
);
-- At most one year is current at any time.
CREATE UNIQUE INDEX academic_years_one_current ON academic_years (is_current) WHERE is_current = 1;

-- One pay rate covers all of a teacher's subjects. The PIN is kept only as
-- its hash; locked_at is set when too many wrong tries lock it.
CREATE TABLE teachers (
    id                INTEGER PRIMARY KEY,
    name              TEXT NOT NULL,
    phone             TEXT,
    email             TEXT,
    address           TEXT,
    emergency_contact TEXT,
    photo             BLOB,
    joined_on         TEXT,
    pay_type          TEXT NOT NULL CHECK (pay_type IN ('monthly', 'per_hour', 'per_class')),
    pay_rate          INTEGER NOT NULL CHECK (pay_rate >= 0),
    pin_hash          TEXT,
    failed_pins       INTEGER NOT NULL DEFAULT 0,
    locked_at         TEXT,
    active            INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1))
);

-- The subjects a teacher teaches; they go with the teacher.
CREATE TABLE teacher_subjects (
    teacher_id INTEGER NOT NULL REFERENCES teachers (id) ON DELETE CASCADE,
    subject    TEXT NOT NULL,
    PRIMARY KEY (teacher_id, subject)
);

-- The people who use the office PC, the owners among them.
CREATE TABLE staff (
    id                INTEGER PRIMARY KEY,
    name              TEXT NOT NULL,
    job_title         TEXT,
    access_role       TEXT NOT NULL CHECK (access_role IN ('owner', 'office')),
    phone             TEXT,
    email             TEXT,
    address           TEXT,
    emergency_contact TEXT,
    photo             BLOB,
    joined_on         TEXT,
    monthly_salary    INTEGER NOT NULL DEFAULT 0 CHECK (monthly_salary >= 0),
    pin_hash          TEXT,
    failed_pins       INTEGER NOT NULL DEFAULT 0,
    locked_at         TEXT,
    active            INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1))
);

-- Phones from which a teacher may mark attendance; the office approves each
-- once. Only the hash of the phone's token is kept. decided_by stays NULL:
-- the audit row of the decision says who decided.
CREATE TABLE teacher_devices (
    id         INTEGER PRIMARY KEY,
    teacher_id INTEGER NOT NULL REFERENCES teachers (id),
    token_hash TEXT NOT NULL UNIQUE,
    label      TEXT,
    status     TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'approved', 'rejected')),
    decided_by INTEGER REFERENCES staff (id),
    decided_at TEXT,
    created_at TEXT NOT NULL,
    last_seen  TEXT
);

-- msg_lang NULL means the centre's default language for messages to parents.
-- discount is rupees off the year's total fee.
CREATE TABLE students (
    id             INTEGER PRIMARY KEY,
    name           TEXT NOT NULL,
    class          TEXT NOT NULL,
    address        TEXT,
    blood_group    TEXT,
    mobile         TEXT,
    parent_name    TEXT,
    parent_phone   TEXT,
    admission_date TEXT NOT NULL,
    discount       INTEGER NOT NULL DEFAULT 0 CHECK (discount >= 0),
    msg_lang       TEXT CHECK (msg_lang IN ('ml', 'en', 'hi')),
    active         INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    left_on        TEXT
);
CREATE INDEX students_class ON students (class);

-- How a yearly fee is split into instalments. That a plan's parts total
-- 100 % is the program's rule, not the schema's.
CREATE TABLE instalment_plans (
    id               INTEGER PRIMARY KEY,
    academic_year_id INTEGER NOT NULL REFERENCES academic_years (id),
    name             TEXT NOT NULL,
    active           INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    UNIQUE (academic_year_id, name)
);

-- The instalments of a plan, in whole per cent of the yearly fee.
CREATE TABLE instalment_plan_parts (
    plan_id  INTEGER NOT NULL REFERENCES instalment_plans (id) ON DELETE CASCADE,
    seq      INTEGER NOT NULL,
    due_date TEXT NOT NULL,
    percent  INTEGER NOT NULL CHECK (percent BETWEEN 1 AND 100),
    PRIMARY KEY (plan_id, seq)
);

-- A class of one subject for one class level in one year. capacity NULL
-- means no limit.
CREATE TABLE batches (
    id               INTEGER PRIMARY KEY,
    academic_year_id INTEGER NOT NULL REFERENCES academic_years (id),
    code             TEXT NOT NULL,
    class            TEXT NOT NULL,
    subject          TEXT NOT NULL,
    label            TEXT,
    teacher_id       INTEGER NOT NULL REFERENCES teachers (id),
    room             TEXT,
    capacity         INTEGER CHECK (capacity IS NULL OR capacity > 0),
    start_date       TEXT NOT NULL,
    end_date         TEXT NOT NULL,
    yearly_fee       INTEGER NOT NULL CHECK (yearly_fee > 0),
    plan_id          INTEGER NOT NULL REFERENCES instalment_plans (id),
    active           INTEGER NOT NULL DEFAULT 1 CHECK (active IN (0, 1)),
    UNIQUE (academic_year_id, code),
    CHECK (end_date > start_date)
);

-- The weekdays a batch meets (0 = Sunday ... 6 = Saturday), at most once a day.
CREATE TABLE timetable (
    batch_id   INTEGER NOT NULL REFERENCES batches (id) ON DELETE CASCADE,
    weekday    INTEGER NOT NULL CHECK (weekday BETWEEN 0 AND 6),
    start_time TEXT NOT NULL,
    end_time   TEXT NOT NULL,
    PRIMARY KEY (batch_id, weekday),
    CHECK (end_time > start_time)
);

-- Which students are in which batch. fee is the batch's fee when the student
-- joined and is never changed, so later fee changes spare existing members.
-- A student who leaves and rejoins keeps the one row.
CREATE TABLE batch_students (
    batch_id   INTEGER NOT NULL REFERENCES batches (id),
    student_id INTEGER NOT NULL REFERENCES students (id),
    fee        INTEGER NOT NULL CHECK (fee >= 0),
    joined_on  TEXT NOT NULL,
    left_on    TEXT,
    PRIMARY KEY (batch_id, student_id)
);
CREATE INDEX batch_students_student ON batch_students (student_id);

-- Days without classes: no sessions, late-class alerts or absence messages.
CREATE TABLE holidays (
    date TEXT PRIMARY KEY,
    name TEXT NOT NULL
);

-- One row per class actually held, also the work record of whoever took it.
-- saved_by_staff stays NULL: the audit row of the marking says who marked.
CREATE TABLE sessions (
    id             INTEGER PRIMARY KEY,
    batch_id       INTEGER NOT NULL REFERENCES batches (id),
    teacher_id     INTEGER NOT NULL REFERENCES teachers (id),
    is_substitute  INTEGER NOT NULL DEFAULT 0 CHECK (is_substitute IN (0, 1)),
    date           TEXT NOT NULL,
    start_time     TEXT NOT NULL,
    end_time       TEXT NOT NULL,
    device_id      INTEGER REFERENCES teacher_devices (id),
    saved_by_staff INTEGER REFERENCES staff (id),
    saved_at       TEXT NOT NULL,
    UNIQUE (batch_id, date)
);
CREATE INDEX sessions_teacher_date ON sessions (teacher_id, date);

-- Each student's presence in a session; it goes with the session.
CREATE TABLE student_attendance (
    session_id INTEGER NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    student_id INTEGER NOT NULL REFERENCES students (id),
    present    INTEGER NOT NULL CHECK (present IN (0, 1)),
    PRIMARY KEY (session_id, student_id)
);

-- PIN check-in and check-out on the office PC. A row belongs to exactly one
-- person: a teacher or a staff member, never both.
CREATE TABLE checkins (
    id         INTEGER PRIMARY KEY,
    teacher_id INTEGER REFERENCES teachers (id),
    staff_id   INTEGER REFERENCES staff (id),
    check_in   TEXT NOT NULL,
    check_out  TEXT,
    CHECK ((teacher_id IS NULL) <> (staff_id IS NULL))
);

-- Fee payments. A wrong payment is cancelled, never deleted, and a
-- cancellation always has a reason.
CREATE TABLE payments (
    id               INTEGER PRIMARY KEY,
    student_id       INTEGER NOT NULL REFERENCES students (id),
    academic_year_id INTEGER NOT NULL REFERENCES academic_years (id),
    amount           INTEGER NOT NULL CHECK (amount > 0),
    mode             TEXT NOT NULL CHECK (mode IN ('cash', 'upi', 'cheque')),
    reference        TEXT,
    receipt_no       TEXT NOT NULL UNIQUE,
    paid_at          TEXT NOT NULL,
    taken_by         INTEGER REFERENCES staff (id),
    cancelled_at     TEXT,
    cancel_reason    TEXT,
    cancelled_by     INTEGER REFERENCES staff (id),
    CHECK ((cancelled_at IS NULL) = (cancel_reason IS NULL))
);
CREATE INDEX payments_student ON payments (student_id);

-- A pending fee carried in from paper or from the previous year; payments
-- clear it before any instalment.
CREATE TABLE opening_balances (
    student_id       INTEGER NOT NULL REFERENCES students (id),
    academic_year_id INTEGER NOT NULL REFERENCES academic_years (id),
    amount           INTEGER NOT NULL CHECK (amount > 0),
    as_of            TEXT NOT NULL,
    note             TEXT,
    PRIMARY KEY (student_id, academic_year_id)
);

-- Days of unpaid leave of a teacher or a staff member. The coalesce keeps a
-- teacher and a staff member with the same id apart in the unique index.
CREATE TABLE unpaid_leave (
    teacher_id INTEGER REFERENCES teachers (id),
    staff_id   INTEGER REFERENCES staff (id),
    date       TEXT NOT NULL,
    note       TEXT,
    CHECK ((teacher_id IS NULL) <> (staff_id IS NULL))
);
CREATE UNIQUE INDEX unpaid_leave_one_per_day ON unpaid_leave (coalesce(teacher_id, 0), coalesce(staff_id, 0), date);

-- Advances on salary; the import brings old ones in as 'Opening balance'.
CREATE TABLE salary_advances (
    id         INTEGER PRIMARY KEY,
    teacher_id INTEGER REFERENCES teachers (id),
    staff_id   INTEGER REFERENCES staff (id),
    amount     INTEGER NOT NULL CHECK (amount > 0),
    given_on   TEXT NOT NULL,
    note       TEXT,
    CHECK ((teacher_id IS NULL) <> (staff_id IS NULL))
);

-- A salary marked paid for a month ('YYYY-MM'), at most once per person.
CREATE TABLE salary_payments (
    id         INTEGER PRIMARY KEY,
    teacher_id INTEGER REFERENCES teachers (id),
    staff_id   INTEGER REFERENCES staff (id),
    month      TEXT NOT NULL,
    gross      INTEGER NOT NULL,
    deductions INTEGER NOT NULL DEFAULT 0,
    advances   INTEGER NOT NULL DEFAULT 0,
    net        INTEGER NOT NULL,
    paid_at    TEXT,
    CHECK ((teacher_id IS NULL) <> (staff_id IS NULL))
);
CREATE UNIQUE INDEX salary_payments_one_per_month ON salary_payments (coalesce(teacher_id, 0), coalesce(staff_id, 0), month);

-- The text of each kind of message to parents in each language, with
-- fill-ins in braces: {parent} {student} {batch} {time} {date} {amount}
-- {due} {year} {centre}.
CREATE TABLE whatsapp_templates (
    kind TEXT NOT NULL CHECK (kind IN ('absent', 'fee')),
    lang TEXT NOT NULL CHECK (lang IN ('ml', 'en', 'hi')),
    body TEXT NOT NULL,
    PRIMARY KEY (kind, lang)
);

INSERT INTO whatsapp_templates (kind, lang, body) VALUES ('absent', 'ml', 'പ്രിയ {parent}, {student} ഇന്ന് ({date}) {time}-നുള്ള {batch} ക്ലാസിൽ ഹാജരായിരുന്നില്ല. കാരണം ദയവായി അറിയിക്കുക. – {centre}');
INSERT INTO whatsapp_templates (kind, lang, body) VALUES ('fee', 'ml', 'പ്രിയ {parent}, {student}-ന്റെ {year} വർഷത്തെ ട്യൂഷൻ ഫീസിൽ {amount} അടയ്ക്കാനുണ്ട്. ദയവായി എത്രയും വേഗം ഓഫീസിൽ അടയ്ക്കുക. നന്ദി. – {centre}');
INSERT INTO whatsapp_templates (kind, lang, body) VALUES ('absent', 'en', 'Dear {parent}, {student} was absent today ({date}) for {batch} at {time}. Please let us know the reason. – {centre}');
INSERT INTO whatsapp_templates (kind, lang, body) VALUES ('fee', 'en', 'Dear {parent}, {amount} of {student}''s tuition fee for {year} is due. Kindly pay at the office at the earliest. Thank you. – {centre}');
INSERT INTO whatsapp_templates (kind, lang, body) VALUES ('absent', 'hi', 'प्रिय {parent}, {student} आज ({date}) {time} की {batch} कक्षा में अनुपस्थित रहे। कृपया कारण बताएं। – {centre}');
INSERT INTO whatsapp_templates (kind, lang, body) VALUES ('fee', 'hi', 'प्रिय {parent}, {student} की {year} की ट्यूशन फीस के {amount} बकाया हैं। कृपया जल्द से जल्द ऑफिस में जमा करें। धन्यवाद। – {centre}');

-- Message defaults, changed from the WhatsApp set-up: Malayalam for
-- students without a language of their own, and India's calling code.
INSERT INTO settings (key, value) VALUES ('whatsapp.default_lang', 'ml');
INSERT INTO settings (key, value) VALUES ('whatsapp.country_code', '91');

-- Who did what, from which phone, and when, for every change. actor_id is
-- NULL for the system; detail is as a rule a JSON object.
CREATE TABLE audit_log (
    id         INTEGER PRIMARY KEY,
    at         TEXT NOT NULL,
    actor_kind TEXT NOT NULL CHECK (actor_kind IN ('staff', 'teacher', 'system')),
    actor_id   INTEGER,
    device_id  INTEGER REFERENCES teacher_devices (id),
    action     TEXT NOT NULL,
    entity     TEXT,
    entity_id  INTEGER,
    detail     TEXT
);
CREATE INDEX audit_log_at ON audit_log (at);
