#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: the parser bench (with gumbo
# in the same run where libgumbo-dev is installed), the tokenizer bench when it
# is there, and the end-to-end benches of the command against curl (pages, and
# a nine-hop HTTPS redirect chain). Prints the
# machine and Markdown tables; a copy of everything goes to
# build-bench/bench-results.md. The figures the charts need go to
# build-bench/bench-results/*.tsv, and the charts are drawn from them with
# gnuplot (bench/charts.py) into build-bench/charts/*.svg.
#
#   bash tools/bench.sh [--quick] [--table | --table-only] [extra parser_bench options]
#
# --quick runs the scaling shapes up to n = 100,000 and fewer end-to-end runs
# (one of each 256 MiB hostile body).
# --table also runs the whole-table bench (bench/table_bench.py: reporow-table
# against xargs -P 8 reporow over HTTPS, with a 50 ms round trip and without,
# on 500 rows and, for the chart, on 100, 250 and 1,000; about 16 minutes),
# --table-only runs only that one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${REPOROW_BENCH_BUILD_DIR:-$root/build-bench}"
shared="${REPOROW_SHARED_DIR:-$root/../shared}"
pages="$shared/pages"

parser_args=()
e2e_args=()
table_args=()
chain_args=()
run_parser=1
run_table=0
for arg in "$@"; do
  case "$arg" in
    --quick)
      parser_args+=(--max-n=100000 --benchmark_min_time=0.1)
      e2e_args+=(--runs 7 --startup-runs 31 --hostile-runs 1)
      chain_args+=(--runs 7)
      table_args+=(--runs 3 --sweep-runs 1) ;;
    --table) run_table=1 ;;
    --table-only) run_table=1; run_parser=0 ;;
    *) parser_args+=("$arg") ;;
  esac
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DREPOROW_BUILD_BENCH=ON \
  -DREPOROW_BUILD_TESTS=OFF -DREPOROW_BUILD_FUZZ=OFF -DREPOROW_SHARED_DIR="$shared" >/dev/null
# The target list is read whole: grep -q stopping at the first match would end
# the build tool with SIGPIPE, which pipefail turns into "no such target".
build_targets=$(cmake --build "$build" --target help)
has_target() { grep -q "^\.\.\. $1\$" <<<"$build_targets"; }
targets=(reporow)
if ((run_parser)); then
  targets+=(parser_bench)
  if has_target tokenizer_bench; then targets+=(tokenizer_bench); fi
fi
if ((run_table)) && has_target reporow-table; then targets+=(reporow-table); fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
mkdir "$work/generated"
trap 'rm -rf "$work"' EXIT
results="$build/bench-results.md"
# Only this run's figures: the charts are drawn from what it measures.
figures="$build/bench-results"
charts="$build/charts"
rm -rf "$figures" "$charts"
mkdir -p "$figures"

{
  echo "# reporow benchmarks, $(date -u +%Y-%m-%d)"
  echo
  echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p') ($(nproc) logical CPUs)"
  echo "- Memory: $(free -g | awk '/^Mem:/ {print $2}') GiB; kernel $(uname -r)"
  echo "- OS: $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "- Compiler: $(${CXX:-c++} --version | head -n 1), Release build"
  echo "- gumbo: $(dpkg-query -W -f '${Version}' libgumbo-dev 2>/dev/null || echo 'not installed');" \
       "curl: $(curl --version | head -n 1 | cut -d' ' -f1-2)"
  echo "- nghttpd: $( (command -v nghttpd >/dev/null && nghttpd --version) || echo 'not installed');" \
       "Python $(python3 -c 'import platform; print(platform.python_version())')"
  echo
  if ((run_parser)); then
    "$build/bench/parser_bench" --pages="$pages" --results-dir="$figures" --benchmark_color=false \
      ${parser_args[@]+"${parser_args[@]}"}
    if [[ -x "$build/bench/tokenizer_bench" ]]; then
      echo
      "$build/bench/tokenizer_bench" --benchmark_color=false
    fi
    echo
    "$build/bench/parser_bench" --pages="$pages" --write-inputs="$work/generated" >/dev/null
    python3 "$root/bench/e2e.py" --command "$build/src/reporow" --pages "$pages" \
      --generated "$work/generated" ${e2e_args[@]+"${e2e_args[@]}"}
    echo
    python3 "$root/bench/redirect_chain.py" --command "$build/src/reporow" \
      ${chain_args[@]+"${chain_args[@]}"}
  fi
  if ((run_table)); then
    echo
    # Its progress lines go to the terminal only (descriptor 3), not into the results.
    python3 "$root/bench/table_bench.py" --reporow "$build/src/reporow" --table "$build/src/reporow-table" \
      --pages "$pages" --sweep-rows 100,250,1000 --results "$figures/table.tsv" \
      ${table_args[@]+"${table_args[@]}"} 2>&3
  fi
  echo
  # gnuplot is needed for the charts only, never for the commands or the figures.
  if command -v gnuplot >/dev/null; then
    echo "Charts (copy them to docs/charts/ to publish them):"
    echo
    python3 "$root/bench/charts.py" "$figures" "$charts" | sed 's/^/- /'
  else
    echo "No charts: gnuplot is not installed (Debian package gnuplot-nox)."
  fi
} 3>&2 2>&1 | tee "$results"
