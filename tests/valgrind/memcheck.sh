#!/bin/sh
# Runs one test program under memcheck (./run test --valgrind). Any error memcheck reports
# that the suppressions beside this script do not explain fails the test. Listing the cases
# of a program (--gtest_list_tests, at discovery) runs it directly, for speed.
here="$(cd "$(dirname "$0")" && pwd)"
for a in "$@"; do
  case "$a" in --gtest_list_tests) exec "$@" ;; esac
done
exec valgrind --tool=memcheck --error-exitcode=99 --errors-for-leak-kinds=definite \
  --leak-check=full --show-leak-kinds=definite --track-origins=yes --num-callers=30 \
  --suppressions="$here/memcheck.supp" --quiet "$@"
