#!/usr/bin/env bash
# Writes the import fixtures from their flat-ODS sources with LibreOffice 7.4 (Debian package
# libreoffice-calc-nogui). Run by hand after changing a source, and commit what it writes; the tests
# never run LibreOffice.
set -euo pipefail
cd "$(dirname "$0")"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
convert() {  # source, target extension, filter
  HOME="$profile" soffice --headless --norestore "-env:UserInstallation=file://$profile/user" \
    --convert-to "$2:$3" --outdir . "$1" >/dev/null
}
for source in students.fods cells.fods; do
  convert "$source" xlsx "Calc MS Excel 2007 XML"
  convert "$source" xlsm "Calc MS Excel 2007 VBA XML"
  convert "$source" ods calc8
  convert "$source" xls "MS Excel 97"
done
# The students as a CSV of Excel in India: ";" between fields, UTF-8 with a byte-order mark.
convert students.fods csv "Text - txt - csv (StarCalc)":59,34,76,1
printf '\xEF\xBB\xBF' | cat - students.csv > students.csv.new
mv students.csv.new students.csv
