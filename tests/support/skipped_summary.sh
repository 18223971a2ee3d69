#!/usr/bin/env bash
# After every ctest run: names each skipped test with its reason, which ctest's own summary
# leaves out. Reads the run's log, where a skipped test's output holds either a line
# "skipped: <reason>" (the shell tests) or GoogleTest's "<file>:<line>: Skipped" and the
# reason on the next line. ctest runs this before it gives the log its final name.
#
#   skipped_summary.sh <build dir>/Testing/Temporary
#
# The log is LastTest.log.tmp, or LastTest_<tag>.log.tmp in dashboard mode; the newest is this
# run's.
log=$(ls -t "$1"/LastTest*.log.tmp 2> /dev/null | head -1)
[ -n "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; next }
  reasonNext { reasonNext = 0; if (reason == "") reason = ($0 == "" ? "(no reason given)" : $0); next }
  /^skipped: / { if (reason == "") reason = substr($0, 10); next }
  /: Skipped$/ { reasonNext = 1; next }
  /^<end of output>$/ {
    if (reason != "") skipped[++count] = "  " name ": " reason
    name = ""; reason = ""
  }
  END {
    if (count == 0) exit
    print "\nSkipped, and why:"
    for (i = 1; i <= count; ++i) print skipped[i]
  }
' "$log"
