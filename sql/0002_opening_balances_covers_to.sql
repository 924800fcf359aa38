-- Phase 9: opening balances imported from paper.
--
-- A student who had paid everything on paper still needs a balance row to
-- record up to when the fees were handled on paper, so amount may now be 0.
-- The new column covers_to holds that date: instalments due on or before it
-- are left out of the student's schedule. Balances carried forward from the
-- previous year keep covers_to NULL.
--
-- SQLite cannot change a column's check in place, so the table is rebuilt.
-- No table refers to opening_balances, so the drop and the rename touch no
-- other table.

CREATE TABLE opening_balances_new (
    student_id       INTEGER NOT NULL REFERENCES students (id),
    academic_year_id INTEGER NOT NULL REFERENCES academic_years (id),
    amount           INTEGER NOT NULL CHECK (amount >= 0),
    as_of            TEXT NOT NULL,
    covers_to        TEXT,
    note             TEXT,
    PRIMARY KEY (student_id, academic_year_id)
);

INSERT INTO opening_balances_new (student_id, academic_year_id, amount, as_of, covers_to, note)
    SELECT student_id, academic_year_id, amount, as_of, NULL, note FROM opening_balances;

DROP TABLE opening_balances;

ALTER TABLE opening_balances_new RENAME TO opening_balances;
