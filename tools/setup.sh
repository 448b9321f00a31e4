#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root) for reporow, builds it, and runs it.
#
#   bash tools/setup.sh demo   install what is missing, build both commands
#                              (build/src/reporow, build/src/reporow-table),
#                              run the demo
#   bash tools/setup.sh test   install what is missing, build, run every test,
#                              then the sanitizer pass (tools/ci_sanitize.sh)
#   bash tools/setup.sh package
#                              install what is missing, build, and make the
#                              Debian package build/reporow_VERSION_ARCH.deb
#
# All are idempotent: packages are installed only when dpkg lacks them, the
# build folder is configured once and then rebuilt incrementally.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${REPOROW_BUILD_DIR:-$ROOT/build}"
PACKAGES=(cmake make g++ pkg-config python3 openssl ca-certificates clang-format
          nghttp2-server nghttp2-proxy cmark-gfm
          libcurl4-openssl-dev libssl-dev zlib1g-dev libidn2-dev libgtest-dev libbenchmark-dev
          dpkg-dev binutils file
          gnuplot-nox)  # the benchmarks' charts, and the test of the chart script

install_missing_packages() {
  local missing=() package
  for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q " installed$"; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]} > 0)); then
    echo "setup: installing ${missing[*]}" >&2
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    # nghttp2-proxy comes with a proxy service of its own; the tests start
    # their own nghttpx, so the packaged one we just installed is stopped and
    # kept from starting at boot.
    if [[ " ${missing[*]} " == *" nghttp2-proxy "* ]]; then
      if command -v systemctl >/dev/null && systemctl list-unit-files nghttpx.service >/dev/null 2>&1; then
        systemctl disable --now nghttpx.service >/dev/null 2>&1 || true
      fi
      if [[ -x /etc/init.d/nghttpx ]]; then /etc/init.d/nghttpx stop >/dev/null 2>&1 || true; fi
    fi
  fi
}

# build [cmake --build options...]: configures the build folder if it is new.
build() {
  if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
    # The benchmarks are built too, so that they keep compiling; ctest never runs them.
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DREPOROW_BUILD_BENCH=ON
  fi
  cmake --build "$BUILD" -j "$(nproc)" "$@"
}

mode_demo() {
  install_missing_packages
  build --target reporow reporow-table
  python3 "$ROOT/tools/demo.py" "$BUILD/src/reporow"
  echo "setup: built $BUILD/src/reporow and $BUILD/src/reporow-table;" \
       "to run them by name: export PATH=\"$BUILD/src:\$PATH\"" >&2
}

mode_test() {
  install_missing_packages
  build
  ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
  # Then again under ASan and UBSan, and a bounded fuzzing run of each target.
  bash "$ROOT/tools/ci_sanitize.sh"
}

mode_package() {
  install_missing_packages
  build
  # CPack computes Depends with dpkg-shlibdeps (dpkg-dev) and file.
  (cd "$BUILD" && cpack -G DEB)
}

case "${1:-}" in
  demo) mode_demo ;;
  test) mode_test ;;
  package) mode_package ;;
  *)
    echo "usage: bash tools/setup.sh demo|test|package" >&2
    exit 2
    ;;
esac
