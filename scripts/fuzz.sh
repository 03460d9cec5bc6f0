#!/usr/bin/env bash
# Builds the libFuzzer programs of the parsers of outside input with clang 16 (clang 14
# cannot compile libstdc++ 12's std::expected) and runs each one.
#
#   scripts/fuzz.sh            a short, repeatable run (fixed seed, fixed number of inputs)
#   scripts/fuzz.sh 600        ten minutes of fuzzing per program
#
# Everything the runs produce, findings included, stays in build-fuzz/; a finding is kept
# in build-fuzz/artifacts/ and its path printed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-}
build=build-fuzz
artifacts="$build/artifacts"
mkdir -p "$artifacts"

# program | seed corpus ("-" for none) | inputs of the short run
# (sized so that each short run takes about half a minute on one CPU of a small machine)
targets=(
  "fuzz_document_reader tests/data/quorv/seeds/document 1000000"
  "fuzz_scene_parser tests/data/quorv/seeds/scene 1500000"
  "fuzz_settings_parser tests/data/settings/seeds 1000000"
  "fuzz_user_dirs_parser tests/data/user_dirs/seeds 1000000"
  "fuzz_clipboard_payload - 2000000"
  "fuzz_png_decoder tests/data/png/seeds 100000"
  "fuzz_labwc_magnifier - 700000"
  "fuzz_text_field_keys - 400000"
  "fuzz_size_expression - 2000000"
)

# A parser that allocates far beyond what its input justifies is a finding: each
# allocation is capped well below the largest image a fuzzed input can legitimately
# declare (the PNG decoder's data-size check keeps those near 140 MB), and the whole
# process, sanitizer quarantine included, stays within 2 GB.
memory=(-rss_limit_mb=2048 -malloc_limit_mb=512)

# All programs are built in one project, then run side by side, one per CPU: each fuzzer
# is a single process.
out="$build/programs"
cmake -S tests/fuzz -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build "$out" >/dev/null

run_one() {
  local program=$1 seeds=$2 runs=$3
  local corpus="$build/corpus/$program"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  local args=("$corpus")
  [[ "$seeds" != "-" ]] && args+=("$seeds")
  local limits
  if [[ -n "$seconds" ]]; then
    limits=(-max_total_time="$seconds")
  else
    limits=(-seed=1 -runs="$runs")
  fi
  "$out/$program" "${limits[@]}" "${memory[@]}" -artifact_prefix="$artifacts/$program-" -print_final_stats=0 \
    "${args[@]}" >"$build/$program.log" 2>&1
}

declare -A pid_of
slots=$(nproc)
running=0
for target in "${targets[@]}"; do
  read -r program seeds runs <<<"$target"
  if ((running >= slots)); then
    wait -n || true
    running=$((running - 1))
  fi
  if [[ -n "$seconds" ]]; then echo "fuzz: $program for $seconds s"; else echo "fuzz: $program $runs inputs"; fi
  run_one "$program" "$seeds" "$runs" &
  pid_of[$program]=$!
  running=$((running + 1))
done

failed=0
for target in "${targets[@]}"; do
  read -r program seeds runs <<<"$target"
  status=0
  wait "${pid_of[$program]}" || status=$?
  log="$build/$program.log"
  if [[ $status -ne 0 ]]; then
    tail -n 60 "$log" >&2
    echo "fuzz: $program found a failure; the input is in $artifacts/" >&2
    failed=1
  else
    echo "fuzz: $program $(grep -E '^#[0-9]+ *DONE' "$log" || tail -n 1 "$log")"
  fi
done
exit $failed
