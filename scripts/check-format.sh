#!/usr/bin/env bash
# Fails when a C++ file differs from what .clang-format makes of it; prints the files.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r file; do
    if ! clang-format-14 --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "not formatted: $file (clang-format-14 -i $file)"
        status=1
    fi
done < <(git ls-files '*.cpp' '*.h')
exit "$status"
