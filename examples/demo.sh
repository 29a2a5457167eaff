#!/usr/bin/env bash
# The project's demonstration: the three libraries, then a session of zelsh, the SQL
# shell over the bridge, on a fresh database in a temporary directory.
set -euo pipefail
build_dir="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
echo "The three libraries, loaded as a 32-bit program loads them:"
"$build_dir/tools/zelinfo/zelinfo" "$build_dir" "$root"

zelsh="$build_dir/tools/zelsh/zelsh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo
echo "zelsh --create $work/demo.db -f examples/demo.sql"
echo
(cd "$root" && "$zelsh" --create "$work/demo.db" -f examples/demo.sql)
echo
echo "The database stays a file; a second session opens it again and finds what was committed:"
echo "zelsh $work/demo.db -c \"select count(*) as orders, sum(qty) as items from orders\""
"$zelsh" "$work/demo.db" -c "select count(*) as orders, sum(qty) as items from orders"
echo
echo "Errors are reported with the bridge's message and status, and the session goes on:"
echo "zelsh $work/demo.db -c \"select nothing from nowhere\""
"$zelsh" "$work/demo.db" -c "select nothing from nowhere" || echo "(exit status $?)"
