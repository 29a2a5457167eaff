#!/usr/bin/env bash
# Runs every benchmark program of the build. Each prints its own goal lines
# ("goal: ... ratio R (met|MISSED)"); a missed goal is reported here, never failed.
set -uo pipefail
build_dir="$1"
shopt -s nullglob
progs=("$build_dir"/bench/*/bench_*)
if [ "${#progs[@]}" -eq 0 ]; then echo "bench: no benchmarks built"; exit 0; fi
missed=0
for p in "${progs[@]}"; do
  [ -x "$p" ] || continue
  echo "== $(basename "$p")"
  out=$("$p" 2>&1); rc=$?
  echo "$out"
  [ $rc -ne 0 ] && echo "bench: $(basename "$p") exited with status $rc"
  missed=$((missed + $(grep -c 'MISSED' <<<"$out")))
done
echo "bench: $missed goal(s) missed"
