#!/usr/bin/env bash
# Regenerates the committed table sources of sql_nelo/charsets (see gen_charsets.cpp).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -O1 -Wall -Wextra -Werror -o "$tmp/gen_charsets" "$root/tools/gen_charsets/gen_charsets.cpp"
zcat /usr/share/i18n/charmaps/UTF-8.gz > "$tmp/UTF-8"
"$tmp/gen_charsets" "$tmp/UTF-8" "$root/sql_nelo/charsets"
