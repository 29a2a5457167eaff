#!/usr/bin/env bash
# The project's demonstration of what works so far.
set -euo pipefail
build_dir="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
echo "The three libraries, loaded as a 32-bit program loads them:"
"$build_dir/tools/zelinfo/zelinfo" "$build_dir" "$root"
