#!/usr/bin/env bash
# Checks that every C++ source of the tree is formatted as .clang-format says,
# with the clang-format that Debian 12 ships (14). Run by ctest as `format`.
#
#   bash tools/check_format.sh          report the files that differ (status 1)
#   bash tools/check_format.sh --fix    reformat them in place
#
# Without clang-format it skips (status 77), except under CI=true, where a
# missing tool is a failure.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"

if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format: $CLANG_FORMAT is not installed (Debian package clang-format)" >&2
  [[ "${CI:-}" == "true" ]] && exit 1
  exit 77
fi

mapfile -d '' files < <(cd "$ROOT" && find src lib tests bench fuzz tools \
  -path '*/corpus' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if [[ "${1:-}" == "--fix" ]]; then
  (cd "$ROOT" && "$CLANG_FORMAT" -i "${files[@]}")
  exit 0
fi

mapfile -t differ < <(cd "$ROOT" && "$CLANG_FORMAT" --dry-run "${files[@]}" 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if ((${#differ[@]} > 0)); then
  echo "format: ${#differ[@]} of ${#files[@]} files differ from .clang-format:" >&2
  printf '  %s\n' "${differ[@]}" >&2
  echo "format: bash tools/check_format.sh --fix reformats them" >&2
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
