#!/usr/bin/env bash
# The sanitizer pass, run by `bash tools/setup.sh test` after the normal suite:
#
#   1. the whole test suite built with AddressSanitizer (leak checking on) and
#      UndefinedBehaviorSanitizer, in build-asan/;
#   2. with clang, every fuzz target linked with libFuzzer (and the sanitizers),
#      in build-fuzz/, run for a bounded time from a copy of its seed corpus.
#
# Any sanitizer report, failed test or fuzzing finding fails the pass.
#
#   bash tools/ci_sanitize.sh          both parts
#   bash tools/ci_sanitize.sh asan     the sanitized test suite only
#   bash tools/ci_sanitize.sh fuzz     the fuzzing run only
#
# REPOROW_FUZZ_SECONDS (default 60) is each target's time; findings are kept
# in build-fuzz/findings/<target>/ and can be replayed with the plain build:
# `build-asan/fuzz/<target>_fuzzer FILE`.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ASAN_BUILD="${REPOROW_ASAN_BUILD_DIR:-$ROOT/build-asan}"
FUZZ_BUILD="${REPOROW_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
FUZZ_SECONDS="${REPOROW_FUZZ_SECONDS:-60}"
JOBS="$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# configure DIR CMAKE-ARGS...: configures DIR the first time only.
configure() {
  local dir="$1"
  shift
  if [[ ! -f "$dir/CMakeCache.txt" ]]; then
    cmake -S "$ROOT" -B "$dir" "$@"
  fi
}

asan_pass() {
  echo "sanitize: test suite under ASan and UBSan ($ASAN_BUILD)" >&2
  configure "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREPOROW_SANITIZE=ON
  cmake --build "$ASAN_BUILD" -j "$JOBS"
  # Tests that bound memory skip those bounds: the sanitizers' shadow and
  # quarantine make the figures meaningless.
  REPOROW_SANITIZED=1 ctest --test-dir "$ASAN_BUILD" --output-on-failure -j "$JOBS"
}

install_clang() {
  if command -v clang++ >/dev/null &&
     dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q " installed$"; then
    return
  fi
  echo "sanitize: installing clang and its runtime libraries for libFuzzer" >&2
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends clang libclang-rt-14-dev
}

fuzz_pass() {
  install_clang
  echo "sanitize: fuzzing each target for ${FUZZ_SECONDS}s ($FUZZ_BUILD)" >&2
  configure "$FUZZ_BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DREPOROW_SANITIZE=ON -DREPOROW_LIBFUZZER=ON -DREPOROW_BUILD_TESTS=OFF
  cmake -S "$ROOT" -B "$FUZZ_BUILD" >/dev/null  # pick up targets added since
  local targets=()
  mapfile -t targets < <(grep -v '^$' "$FUZZ_BUILD/fuzz/fuzz_targets.txt")
  if ((${#targets[@]} == 0)); then
    echo "sanitize: no fuzz target is built yet" >&2
    return 1
  fi
  cmake --build "$FUZZ_BUILD" -j "$JOBS" --target "${targets[@]/%/_fuzzer}"

  local failed=() name work findings dict
  for name in "${targets[@]}"; do
    work="$FUZZ_BUILD/corpus-work/$name"
    findings="$FUZZ_BUILD/findings/$name"
    rm -rf "$work" "$findings"
    mkdir -p "$work" "$findings"
    cp -R "$ROOT/fuzz/corpus/$name/." "$work/"
    case "$name" in
      html_* | title_*) dict=("-dict=$ROOT/fuzz/dict/html.dict") ;;
      url | options) dict=("-dict=$ROOT/fuzz/dict/$name.dict") ;;
      *) dict=() ;;
    esac
    echo "sanitize: fuzzing $name" >&2
    if ! "$FUZZ_BUILD/fuzz/${name}_fuzzer" "$work" "${dict[@]}" \
           -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
           -print_final_stats=1 -artifact_prefix="$findings/" \
           >"$findings/log.txt" 2>&1; then
      failed+=("$name")
      tail -n 60 "$findings/log.txt" >&2
    else
      grep -E '^stat::(number_of_executed_units|new_units_added)' "$findings/log.txt" >&2 || true
    fi
  done
  echo "fuzzing: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
  if ((${#failed[@]} > 0)); then
    echo "sanitize: fuzzing found faults in: ${failed[*]} (inputs in $FUZZ_BUILD/findings/)" >&2
    return 1
  fi
}

case "${1:-all}" in
  all)
    asan_pass
    fuzz_pass
    ;;
  asan) asan_pass ;;
  fuzz) fuzz_pass ;;
  *)
    echo "usage: bash tools/ci_sanitize.sh [asan|fuzz]" >&2
    exit 2
    ;;
esac
