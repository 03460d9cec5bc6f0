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

# folder with the CMake project | program | seed corpus ("-" for none)
targets=(
  "tests/core/quorv/fuzz fuzz_document_reader tests/data/quorv/seeds/document"
  "tests/core/quorv/fuzz fuzz_scene_parser tests/data/quorv/seeds/scene"
  "tests/core/settings/fuzz fuzz_settings_parser tests/data/settings/seeds"
  "tests/linux/files/fuzz fuzz_user_dirs_parser tests/data/user_dirs/seeds"
  "tests/linux/clipboard/fuzz fuzz_clipboard_payload -"
  "tests/core/png/fuzz fuzz_png_decoder tests/data/png/seeds"
  "tests/core/labwc/fuzz fuzz_labwc_magnifier -"
  "tests/ui/fuzz fuzz_text_field_keys -"
  "tests/ui/fuzz fuzz_size_expression -"
)

# A parser that allocates far beyond what its input justifies is a finding: each
# allocation is capped well below the largest image a fuzzed input can legitimately
# declare (the PNG decoder's data-size check keeps those near 140 MB), and the whole
# process, sanitizer quarantine included, stays within 2 GB.
memory=(-rss_limit_mb=2048 -malloc_limit_mb=512)

declare -A configured
for target in "${targets[@]}"; do
  read -r dir program seeds <<<"$target"
  out="$build/${dir//\//_}"
  if [[ -z "${configured[$out]:-}" ]]; then
    cmake -S "$dir" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
    cmake --build "$out" >/dev/null
    configured[$out]=1
  fi
  corpus="$build/corpus/$program"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  args=("$corpus")
  [[ "$seeds" != "-" ]] && args+=("$seeds")
  if [[ -n "$seconds" ]]; then
    limits=(-max_total_time="$seconds")
  else
    limits=(-seed=1 -runs=2000000)
  fi
  echo "fuzz: $program ${limits[*]}"
  status=0
  log="$build/$program.log"
  "$out/$program" "${limits[@]}" "${memory[@]}" -artifact_prefix="$artifacts/$program-" -print_final_stats=0 \
    "${args[@]}" >"$log" 2>&1 || status=$?
  if [[ $status -ne 0 ]]; then
    tail -n 60 "$log" >&2
    echo "fuzz: $program found a failure; the input is in $artifacts/" >&2
    exit 1
  fi
  grep -E '^#[0-9]+ *DONE' "$log" || tail -n 1 "$log"
done
