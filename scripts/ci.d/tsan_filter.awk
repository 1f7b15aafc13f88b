# Reads ThreadSanitizer's report files and prints every report that is not
# Qt's own, and any other line of the sanitizer's (a failed check of its own
# among them); exits 1 when it printed one. Counts the reports set aside.
# tsan_run says why these and only these are Qt's own.
function verdict() {
  if (race && accesses == 2 && qt_accesses == 2) set_aside++
  else { printf "%s", report; kept++ }
  report = ""; in_report = 0
}
/^==================$/ { if (in_report) verdict(); next }
/^WARNING: ThreadSanitizer: / {
  in_report = 1; race = ($0 ~ /: data race/); accesses = qt_accesses = in_access = 0
}
!in_report {
  if ($0 !~ /^ThreadSanitizer: reported [0-9]+ warnings$/ && $0 != "") { print; kept++ }
  next
}
{ report = report $0 "\n" }
/^  (Previous )?([Aa]tomic )?([Rr]ead|[Ww]rite) of size / { accesses++; in_access = 1; next }
/^  [^ ]/ { in_access = 0 }
# The code that made the access: the first frame past the sanitizer and the
# C library. Qt's internals made it when that frame is one of libQt6Core's
# unnamed functions, whatever called into Qt below it; a named one is Qt's
# interface, which our code calls on data of its own.
in_access && /^    #[0-9]+ / {
  module = $NF; sub(/^\(/, "", module); sub(/\+0x[0-9a-f]+\)$/, "", module)
  if (module ~ /^(libtsan|libc)\.so/) next
  if (module ~ /^libQt6Core\.so/ && $2 == "<null>") qt_accesses++
  in_access = 0
}
END {
  if (in_report) verdict()
  if (set_aside) printf "tsan_run: %d race report(s) of Qt's own set aside\n", set_aside
  exit kept ? 1 : 0
}
