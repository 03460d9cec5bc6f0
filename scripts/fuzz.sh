#!/usr/bin/env bash
# Builds the libFuzzer programs of the parsers of outside input with clang 16 (clang 14
# cannot compile libstdc++ 12's std::expected) and runs each one.
#
#   scripts/fuzz.sh            a short, repeatable run (fixed seed, fixed number of inputs)
#   scripts/fuzz.sh 600        ten minutes of fuzzing per program
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-}
build=build-fuzz

# folder with the CMake project | program | seed corpus ("-" for none)
targets=(
  "tests/core/quorv/fuzz fuzz_document_reader tests/data/quorv/seeds/document"
  "tests/core/quorv/fuzz fuzz_scene_parser tests/data/quorv/seeds/scene"
  "tests/linux/clipboard/fuzz fuzz_clipboard_payload -"
  "tests/linux/png/fuzz fuzz_png_decoder tests/data/png/seeds"
  "tests/core/labwc/fuzz fuzz_labwc_magnifier -"
  "tests/ui/fuzz fuzz_text_field_keys -"
  "tests/ui/fuzz fuzz_size_expression -"
)

declare -A configured
for target in "${targets[@]}"; do
  read -r dir program seeds <<<"$target"
  out="$build/${dir//\//_}"
  if [[ -z "${configured[$out]:-}" ]]; then
    cmake -S "$dir" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
    cmake --build "$out" >/dev/null
    configured[$out]=1
  fi
  corpus=$(mktemp -d)
  args=("$corpus")
  [[ "$seeds" != "-" ]] && args+=("$seeds")
  if [[ -n "$seconds" ]]; then
    limits=(-max_total_time="$seconds")
  else
    limits=(-seed=1 -runs=2000000)
  fi
  echo "fuzz: $program ${limits[*]}"
  status=0
  # Decoding legitimately allocates images of hundreds of megabytes, and the sanitizer
  # keeps freed memory in quarantine: give the programs room beyond libFuzzer's 2 GB.
  "$out/$program" "${limits[@]}" -rss_limit_mb=6144 -print_final_stats=0 "${args[@]}" >"$corpus.log" 2>&1 || status=$?
  if [[ $status -ne 0 ]]; then
    tail -n 60 "$corpus.log" >&2
    rm -rf "$corpus" "$corpus.log"
    echo "fuzz: $program found a failure" >&2
    exit 1
  fi
  grep -E '^#[0-9]+ *DONE' "$corpus.log" || tail -n 1 "$corpus.log"
  rm -rf "$corpus" "$corpus.log"
done
