#!/usr/bin/python3
"""Writes one students sheet with every spreadsheet writer that Debian packages, for the test that
every writer's file reads the same (tests/import/file_check_test.cpp), into cells/ a sheet of the
cells that writers store in ways of their own: dates before 1 March 1900, negative serials among them,
texts that .xlsx escapes, and the last date and numbers past it (tests/import/readers_test.cpp), and
into amounts/ a sheet whose rupee cells hold dates, with the columns of all three import kinds
(tests/import/file_check_test.cpp), also saved as CSV.

Run it by hand when a reader changes, from anywhere, and commit what it writes:

    sudo apt-get install --no-install-recommends libreoffice-calc-nogui gnumeric \
        python3-openpyxl python3-xlsxwriter python3-xlwt python3-odf
    /usr/bin/python3 tests/data/import/corpus/make_corpus.py

It writes, beside itself: openpyxl (.xlsx, also with the 1904 date system), xlsxwriter (the same),
xlwt (.xls, the same), odfpy (.ods), LibreOffice (.xlsx, .xls, .ods, converted from a flat ODS this
script writes, also with the 1904 date system), Gnumeric (ssconvert of LibreOffice's .ods to .xlsx,
.xls and .ods), and two hand-made .xlsx shapes: relationship targets given from the package root, and
empty shared strings written as <si><t/></si>; into cells/ the same writers but the hand-made shapes
and odfpy (whose dates are dates, as LibreOffice's .ods has them), xlsxwriter once more with inline
strings, and none with the 1904 date system; into amounts/ the writers of cells/ but the inline
strings, openpyxl once more writing its dates as ISO text (t="d"), and LibreOffice's and Gnumeric's
CSV files, which hold each date as the text it shows, and LibreOffice's in English (USA) with the
dates not as shown, each month first. The tests never run any of these programs.
"""

import datetime
import os
import re
import shutil
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

HEADINGS = ["Student name *", "Class *", "Admission date *", "Parent or guardian name *",
            "Parent phone *", "Student mobile", "Address", "Blood group", "Batch nos.", "Discount",
            "Message language"]


# A cell: ("text", s), ("number", x), ("date", day, builtin), ("serial", x) for a number shown as a
# date, ("bool", b), ("empty",) for an empty text, ("formula", kind, ods formula, excel formula, cached
# value), or None for no cell at all.
def text(s): return ("text", s)
def number(x): return ("number", x)
def date(y, m, d, builtin=False): return ("date", datetime.date(y, m, d), builtin)
def serial(x): return ("serial", x)
def boolean(b): return ("bool", b)
EMPTY = ("empty",)
def formula(kind, ods, excel, value): return ("formula", kind, ods, excel, value)


# Sheet rows from row 1; a row of None is blank. HIDDEN rows are hidden, MERGED is (row, first
# column, last column), all counted from 0.
ROWS = [
    [text(h) for h in HEADINGS],
    [text("Anjali Menon"), number(10), text("05/06/2026"), text("Suresh Menon"), number(9876543210),
     EMPTY, text("Kaloor, Ernakulam"), text("B+"), text("B-10-MAT, b-10-phy"), number(500),
     text("Malayalam")],
    [text("അനഘ രാജ്"), text("9"), date(2026, 6, 5), text("രാജൻ പി"), text("98470 12345"),
     number(9447022222), EMPTY, text("O+"), text("B-10-PHY"), text("1000"), text("മലയാളം")],
    None,
    None,
    [text("प्रिया शर्मा"), text("Plus One"), text("5/6/26"), text("राजेश शर्मा"), text("+91 94470 11111"),
     None, boolean(True), text("AB-"), text("B-10-PHY"),
     formula("number", "of:=250*2", "250*2", 500),
     formula("text", 'of:="Eng"&"lish"', '"Eng"&"lish"', "English")],
    [text("Rahul Nair"), number(8), date(2026, 6, 10, builtin=True), text("Gopika Nair"),
     number(9447033333), None, formula("bool", "of:=1>2", "1>2", False), None, text("B-10-MAT"),
     number(0), text("हिंदी")],
    [text("Fathima K"), number(12), text("10.06.2026"), text("Abdul Khader"), number(9447044444), None,
     text("Near the mosque, Aluva"), None, None, None, text("English")],
    [text("Meera Das"), text("Plus Two"), text("2026-06-12"), text("Das K"), text("9447055555"),
     text("9447066666"), text("Line one\nLine two"), text("A-"), text("B-10-PHY"), text("Rs. 1,000/-"),
     EMPTY],
]
HIDDEN = [6]
MERGED = (7, 6, 7)


class Sheet:
    """The rows of a sheet with its hidden rows and merged range, saved in a folder."""
    def __init__(self, rows, hidden, merged, folder):
        self.rows, self.hidden, self.merged, self.folder = rows, hidden, merged, folder

    def cells(self):
        for r, row in enumerate(self.rows):
            for c, cell in enumerate(row or []):
                if cell is not None:
                    yield r, c, cell

    def out(self, name):
        return os.path.join(self.folder, name)


STUDENTS = Sheet(ROWS, HIDDEN, MERGED, HERE)

# Excel's serials 1, 15, 59 and 61, serial 60 (29 February 1900, which never was) as a number in a
# date format, a carriage return and a text that reads like the escape .xlsx writes for one; then the
# number -1 in a date format and a date before any of Excel's, 29 December 1899; then 31 December
# 9999, the day after it as a number in a date format, and a mobile number in a date format.
CELLS = Sheet([
    [date(1900, 1, 1), date(1900, 1, 15), date(1900, 2, 28), date(1900, 3, 1), serial(60)],
    [text("Flat 3B,\r\nKaloor"), text("_x000D_")],
    [serial(-1), date(1899, 12, 29)],
    [date(9999, 12, 31), serial(2958466), serial(9847012345)],
], [], None, os.path.join(HERE, "cells"))


# Rows of each kind whose rupee cells (amount pending, pay rate, discount) hold dates: the number
# typed into a cell formatted DD/MM/YYYY (the class too), a date written as a date in an own and a
# built-in format, the plain numbers, a number whose date would be past 31 December 9999, and dates
# typed as text, day first and year first, then month first and year first with spaces.
AMOUNT_HEADINGS = ["Student or teacher", "Name", "Phone", "Amount pending", "Class", "Admission date",
                   "Parent name", "Batch nos.", "Subjects", "Pay type", "Pay rate", "Discount"]


def amounts_row(who, name, phone, amount, pay_rate, discount, klass=text("10")):
    return [text(who), text(name), number(phone), amount, klass, text("05/06/2026"),
            text("Suresh Menon"), text("B-10-PHY"), text("Maths"), text("Per class"), pay_rate, discount]


AMOUNTS = Sheet([
    [text(h) for h in AMOUNT_HEADINGS],
    amounts_row("Student", "Anjali Menon", 9876543210, serial(1500), serial(400), serial(500), serial(10)),
    amounts_row("Teacher", "Ravi Kumar", 9447011111, date(2026, 6, 5), date(2026, 6, 5, builtin=True),
                date(2026, 6, 5)),
    amounts_row("Student", "Meera Das", 9447055555, number(1500), number(400), number(500)),
    amounts_row("Student", "Fathima K", 9447044444, serial(3000000), serial(3000000), serial(3000000)),
    amounts_row("Student", "Bal Kid", 9847300003, text("1904/02/08"), text("5/6/26"), text("02/08/1904")),
    amounts_row("Student", "Usha Kid", 9847300004, text("06/15/2026"), text("6/15/26"), text("2026 06 05")),
], [], None, os.path.join(HERE, "amounts"))


def out(name):
    return STUDENTS.out(name)


# ---- openpyxl: no cached formula results, inline strings

def write_openpyxl(sheet, name, date1904, iso_dates=False):
    import openpyxl
    from openpyxl.utils.datetime import CALENDAR_MAC_1904
    wb = openpyxl.Workbook(iso_dates=iso_dates)
    if date1904:
        wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Students"
    for r, c, cell in sheet.cells():
        target = ws.cell(row=r + 1, column=c + 1)
        kind = cell[0]
        if kind in ("text", "number", "bool"):
            target.value = cell[1]
        elif kind == "empty":
            target.value = ""
        elif kind == "date":
            target.value = cell[1]
            target.number_format = "mm-dd-yy" if cell[2] else "DD/MM/YYYY"
        elif kind == "serial":
            target.value = cell[1]
            target.number_format = "DD/MM/YYYY"
        elif kind == "formula":
            target.value = "=" + cell[3]
    for r in sheet.hidden:
        ws.row_dimensions[r + 1].hidden = True
    if sheet.merged:
        merged = sheet.merged
        ws.merge_cells(start_row=merged[0] + 1, start_column=merged[1] + 1, end_row=merged[0] + 1,
                       end_column=merged[2] + 1)
    wb.create_sheet("Notes")["A1"] = "A second sheet is never read."
    wb.save(sheet.out(name))


# ---- xlsxwriter: shared strings, formulas with the results given

def write_xlsxwriter(sheet, name, date1904, inline_strings=False):
    import xlsxwriter
    wb = xlsxwriter.Workbook(sheet.out(name), {"date_1904": date1904, "strings_to_numbers": False,
                                               "constant_memory": inline_strings})
    ws = wb.add_worksheet("Students")
    own_date = wb.add_format({"num_format": "dd/mm/yyyy"})
    builtin_date = wb.add_format({"num_format": 14})
    for r, c, cell in sheet.cells():
        kind = cell[0]
        if kind == "text":
            ws.write_string(r, c, cell[1])
        elif kind == "empty":
            ws.write_string(r, c, "")
        elif kind == "number":
            ws.write_number(r, c, cell[1])
        elif kind == "bool":
            ws.write_boolean(r, c, cell[1])
        elif kind == "date":
            ws.write_datetime(r, c, datetime.datetime.combine(cell[1], datetime.time()),
                              builtin_date if cell[2] else own_date)
        elif kind == "serial":
            ws.write_number(r, c, cell[1], own_date)
        elif kind == "formula":
            ws.write_formula(r, c, "=" + cell[3], None, cell[4])
    for r in sheet.hidden:
        ws.set_row(r, None, None, {"hidden": True})
    if sheet.merged:
        merged = sheet.merged
        ws.merge_range(merged[0], merged[1], merged[0], merged[2], sheet.rows[merged[0]][merged[1]][1])
    wb.add_worksheet("Notes").write_string(0, 0, "A second sheet is never read.")
    wb.close()


# ---- xlwt: Excel 97-2003

def write_xlwt(sheet, name, date1904):
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    wb.dates_1904 = date1904
    ws = wb.add_sheet("Students")
    own_date = xlwt.easyxf(num_format_str="DD/MM/YYYY")
    builtin_date = xlwt.easyxf(num_format_str="M/D/YY")
    merged = None
    for r, c, cell in sheet.cells():
        if sheet.merged and (r, c) == sheet.merged[:2]:
            merged = cell[1]
            continue
        kind = cell[0]
        if kind in ("text", "number", "bool"):
            ws.write(r, c, cell[1])
        elif kind == "empty":
            ws.write(r, c, "")
        elif kind == "date":
            ws.write(r, c, cell[1], builtin_date if cell[2] else own_date)
        elif kind == "serial":
            ws.write(r, c, cell[1], own_date)
        elif kind == "formula":
            ws.write(r, c, xlwt.Formula(cell[3]))
    if sheet.merged:
        ws.write_merge(sheet.merged[0], sheet.merged[0], sheet.merged[1], sheet.merged[2], merged)
    for r in sheet.hidden:
        ws.row(r).hidden = True
    wb.add_sheet("Notes").write(0, 0, "A second sheet is never read.")
    wb.save(sheet.out(name))


# ---- odfpy: OpenDocument with the formulas' values written beside them

def write_odfpy(name):
    from odf.opendocument import OpenDocumentSpreadsheet
    from odf.number import DateStyle, Day, Month, Year, Text as NumberText
    from odf.style import Style
    from odf.table import Table, TableRow, TableCell, CoveredTableCell
    from odf.text import P
    doc = OpenDocumentSpreadsheet()
    date_style = DateStyle(name="N1")
    date_style.addElement(Day(style="long"))
    date_style.addElement(NumberText(text="/"))
    date_style.addElement(Month(style="long"))
    date_style.addElement(NumberText(text="/"))
    date_style.addElement(Year(style="long"))
    doc.automaticstyles.addElement(date_style)
    date_cell = Style(name="ce1", family="table-cell", datastylename="N1")
    doc.automaticstyles.addElement(date_cell)
    table = Table(name="Students")
    for r, row in enumerate(ROWS):
        tr = TableRow(visibility="collapse") if r in HIDDEN else TableRow()
        for c, cell in enumerate(row or [None] * len(HEADINGS)):
            if r == MERGED[0] and MERGED[1] < c <= MERGED[2]:
                tr.addElement(CoveredTableCell())
                continue
            tr.addElement(odf_cell(cell, (r, c) == MERGED[:2], date_cell, TableCell, P))
        table.addElement(tr)
    doc.spreadsheet.addElement(table)
    notes = Table(name="Notes")
    tr = TableRow()
    tc = TableCell(valuetype="string")
    tc.addElement(P(text="A second sheet is never read."))
    tr.addElement(tc)
    notes.addElement(tr)
    doc.spreadsheet.addElement(notes)
    doc.save(out(name))


def odf_cell(cell, merged, date_cell, TableCell, P):
    span = {"numbercolumnsspanned": MERGED[2] - MERGED[1] + 1} if merged else {}
    if cell is None:
        return TableCell(**span)
    kind = cell[0]
    if kind == "text":
        tc = TableCell(valuetype="string", **span)
        for line in cell[1].split("\n"):
            tc.addElement(P(text=line))
    elif kind == "empty":
        tc = TableCell(valuetype="string", **span)
        tc.addElement(P(text=""))
    elif kind == "number":
        tc = TableCell(valuetype="float", value=cell[1], **span)
        tc.addElement(P(text=str(cell[1])))
    elif kind == "bool":
        tc = TableCell(valuetype="boolean", booleanvalue="true" if cell[1] else "false", **span)
        tc.addElement(P(text="TRUE" if cell[1] else "FALSE"))
    elif kind == "date":
        tc = TableCell(valuetype="date", datevalue=cell[1].isoformat(), stylename=date_cell, **span)
        tc.addElement(P(text=cell[1].strftime("%d/%m/%Y")))
    else:
        value = cell[4]
        if cell[1] == "number":
            tc = TableCell(formula=cell[2], valuetype="float", value=value, **span)
        elif cell[1] == "text":
            tc = TableCell(formula=cell[2], valuetype="string", stringvalue=value, **span)
        else:
            tc = TableCell(formula=cell[2], valuetype="boolean", booleanvalue="true" if value else "false",
                           **span)
        tc.addElement(P(text=str(value).upper() if cell[1] == "bool" else str(value)))
    return tc


# ---- LibreOffice, from a flat ODS, and Gnumeric, from LibreOffice's .ods

def esc(s):
    return (s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
            .replace("\r", "&#13;"))


def fods_cell(sheet, cell, r, c):
    merged = sheet.merged
    if merged and r == merged[0] and merged[1] < c <= merged[2]:
        return "<table:covered-table-cell/>"
    span = ' table:number-columns-spanned="%d"' % (merged[2] - merged[1] + 1) if merged and (r, c) == merged[:2] else ""
    if cell is None:
        return "<table:table-cell%s/>" % span
    kind = cell[0]
    paragraphs = lambda s: "".join("<text:p>%s</text:p>" % esc(line) for line in s.split("\n"))
    if kind == "text":
        return '<table:table-cell office:value-type="string"%s>%s</table:table-cell>' % (span, paragraphs(cell[1]))
    if kind == "empty":
        return '<table:table-cell office:value-type="string"%s><text:p/></table:table-cell>' % span
    if kind == "number":
        return ('<table:table-cell office:value-type="float" office:value="%s"%s><text:p>%s</text:p>'
                "</table:table-cell>" % (cell[1], span, cell[1]))
    if kind == "bool":
        value = "true" if cell[1] else "false"
        return ('<table:table-cell table:style-name="ce3" office:value-type="boolean" office:boolean-value="%s"%s>'
                "<text:p>%s</text:p></table:table-cell>" % (value, span, value.upper()))
    if kind == "date":
        style = "ce2" if cell[2] else "ce1"
        return ('<table:table-cell table:style-name="%s" office:value-type="date" office:date-value="%s"%s>'
                "<text:p>%s</text:p></table:table-cell>" % (style, cell[1].isoformat(), span,
                                                            cell[1].strftime("%d/%m/%Y")))
    if kind == "serial":
        return ('<table:table-cell table:style-name="ce1" office:value-type="float" office:value="%s"%s/>'
                % (cell[1], span))
    # No value beside the formula: LibreOffice works it out on loading, as it does for a user typing it.
    return '<table:table-cell table:formula="%s"%s/>' % (esc(cell[2]), span)


def fods(sheet, date1904):
    null_date = ('<table:calculation-settings><table:null-date table:date-value="1904-01-01"/>'
                 "</table:calculation-settings>" if date1904 else "")
    rows = []
    for r, row in enumerate(sheet.rows):
        hidden = ' table:visibility="collapse"' if r in sheet.hidden else ""
        row = row or [None] * len(HEADINGS)
        rows.append("<table:table-row%s>%s</table:table-row>"
                    % (hidden, "".join(fods_cell(sheet, cell, r, c) for c, cell in enumerate(row))))
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:date-style style:name="N1"><number:day number:style="long"/><number:text>/</number:text>
<number:month number:style="long"/><number:text>/</number:text><number:year number:style="long"/></number:date-style>
<number:date-style style:name="N2"><number:month/><number:text>/</number:text><number:day/>
<number:text>/</number:text><number:year/></number:date-style>
<number:boolean-style style:name="N3"><number:boolean/></number:boolean-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
<style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>
<style:style style:name="ce3" style:family="table-cell" style:data-style-name="N3"/>
</office:automatic-styles>
<office:body><office:spreadsheet>%s
<table:table table:name="Students">%s</table:table>
<table:table table:name="Notes"><table:table-row><table:table-cell office:value-type="string">
<text:p>A second sheet is never read.</text:p></table:table-cell></table:table-row></table:table>
</office:spreadsheet></office:body></office:document>
""" % (null_date, "\n".join(rows))


def soffice(sheet, source, extension, filter_name, target, work, locale=None):
    profile = os.path.join(work, "profile" + ("-" + locale if locale else ""))
    env = dict(os.environ, HOME=work)
    if locale:
        env.update(LANG=locale, LC_ALL=locale)
    subprocess.run(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + profile,
                    "--convert-to", extension + ":" + filter_name, "--outdir", work, source],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    made = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + "." + extension)
    shutil.move(made, sheet.out(target))


def write_libreoffice_and_gnumeric(sheet, date_systems, work, csv=False):
    for date1904, suffix in date_systems:
        source = os.path.join(work, "students%s.fods" % suffix)
        with open(source, "w", encoding="utf-8") as f:
            f.write(fods(sheet, date1904))
        soffice(sheet, source, "xlsx", "Calc MS Excel 2007 XML", "libreoffice%s.xlsx" % suffix, work)
        soffice(sheet, source, "xls", "MS Excel 97", "libreoffice%s.xls" % suffix, work)
        soffice(sheet, source, "ods", "calc8", "libreoffice%s.ods" % suffix, work)
        if csv:  # comma, double quotes, UTF-8
            soffice(sheet, source, "csv", "Text - txt - csv (StarCalc):44,34,76,1", "libreoffice%s.csv" % suffix,
                    work)
            # Not as shown: in English (USA) every date goes out month first, whatever its cell's format.
            soffice(sheet, source, "csv", "Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false",
                    "libreoffice%s-en-us.csv" % suffix, work, locale="en_US.UTF-8")
    exporters = [("xlsx", "Gnumeric_Excel:xlsx2"), ("xls", "Gnumeric_Excel:excel_biff8"),
                 ("ods", "Gnumeric_OpenCalc:odf")]
    if csv:
        exporters.append(("csv", "Gnumeric_stf:stf_csv"))
    for _, suffix in date_systems:
        for extension, exporter in exporters:
            subprocess.run(["ssconvert", "-T", exporter, sheet.out("libreoffice%s.ods" % suffix),
                            sheet.out("gnumeric%s.%s" % (suffix, extension))],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- hand-made shapes, from xlsxwriter's parts

def rewrite_xlsx(source, target, change):
    with zipfile.ZipFile(out(source)) as zin, zipfile.ZipFile(out(target), "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            zout.writestr(item, change(item.filename, zin.read(item.filename)))


def absolute_targets(name, data):
    if name.endswith(".rels"):
        base = "/" + os.path.dirname(os.path.dirname(name))
        data = re.sub(rb'Target="(?!/)([^"]*)"',
                      lambda m: b'Target="' + os.path.normpath(os.path.join(base, m.group(1).decode())).encode()
                      + b'"', data)
    return data


def empty_shared_strings(name, data):
    if name == "xl/sharedStrings.xml":
        assert b"<si><t></t></si>" in data
        data = data.replace(b"<si><t></t></si>", b"<si><t/></si>")
    return data


def main():
    write_openpyxl(STUDENTS, "openpyxl.xlsx", False)
    write_openpyxl(STUDENTS, "openpyxl-1904.xlsx", True)
    write_xlsxwriter(STUDENTS, "xlsxwriter.xlsx", False)
    write_xlsxwriter(STUDENTS, "xlsxwriter-1904.xlsx", True)
    write_xlwt(STUDENTS, "xlwt.xls", False)
    write_xlwt(STUDENTS, "xlwt-1904.xls", True)
    write_odfpy("odfpy.ods")
    os.makedirs(CELLS.folder, exist_ok=True)
    write_openpyxl(CELLS, "openpyxl.xlsx", False)
    write_xlsxwriter(CELLS, "xlsxwriter.xlsx", False)
    write_xlsxwriter(CELLS, "xlsxwriter-inline.xlsx", False, inline_strings=True)
    write_xlwt(CELLS, "xlwt.xls", False)
    os.makedirs(AMOUNTS.folder, exist_ok=True)
    write_openpyxl(AMOUNTS, "openpyxl.xlsx", False)
    write_openpyxl(AMOUNTS, "openpyxl-iso-dates.xlsx", False, iso_dates=True)
    write_xlsxwriter(AMOUNTS, "xlsxwriter.xlsx", False)
    write_xlwt(AMOUNTS, "xlwt.xls", False)
    work = tempfile.mkdtemp()
    try:
        write_libreoffice_and_gnumeric(STUDENTS, ((False, ""), (True, "-1904")), work)
        write_libreoffice_and_gnumeric(CELLS, ((False, ""),), work)
        write_libreoffice_and_gnumeric(AMOUNTS, ((False, ""),), work, csv=True)
    finally:
        shutil.rmtree(work)
    rewrite_xlsx("xlsxwriter.xlsx", "handmade-absolute-targets.xlsx", absolute_targets)
    rewrite_xlsx("xlsxwriter.xlsx", "handmade-empty-shared-strings.xlsx", empty_shared_strings)


if __name__ == "__main__":
    main()
