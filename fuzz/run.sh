#!/bin/sh
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each one for a while on a copy of its
# seed corpus (the committed corpus is never changed).
#   fuzz/run.sh [BUILD_DIR [SECONDS]]      defaults: /tmp/nebula-fuzz, 10
# Extra libFuzzer options may be given in FUZZ_OPTIONS, another clang in
# FUZZ_CXX. Exits non-zero when a target finds a fault; the reproducer is left
# in the build dir's crashes/.
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-/tmp/nebula-fuzz}
seconds=${2:-10}
cxx=${FUZZ_CXX:-clang++}  # not $CXX, which may name another compiler

generator=
if command -v ninja >/dev/null 2>&1; then generator="-GNinja"; fi

# shellcheck disable=SC2086
cmake -S "$source_dir" -B "$build_dir" $generator \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" \
  -DNEBULA_FUZZ=ON -DNEBULA_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build_dir" --target fuzz_targets --parallel

status=0
mkdir -p "$build_dir/crashes"
for corpus in "$source_dir"/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  work="$build_dir/corpus/$target"
  rm -rf "$work"
  mkdir -p "$work"
  cp "$corpus"* "$work"/
  echo "== $target: $seconds s"
  # shellcheck disable=SC2086
  if ! "$build_dir/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build_dir/crashes/$target-" ${FUZZ_OPTIONS:-} "$work" \
      2>"$build_dir/$target.log"; then
    status=1
    echo "!! $target found a fault; see $build_dir/$target.log and $build_dir/crashes/"
    tail -n 30 "$build_dir/$target.log"
  else
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$build_dir/$target.log" || true
  fi
done
exit $status
