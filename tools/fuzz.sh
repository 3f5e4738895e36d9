#!/usr/bin/env bash
# Builds and runs one libFuzzer target (fuzz/NAME) on a working copy of its
# seeds, so that what the fuzzer adds to its corpus never lands in tests/.
#
#   bash tools/fuzz.sh NAME [libFuzzer arguments...]
#   bash tools/fuzz.sh controlfile -runs=10000000 -max_total_time=3600
#
# The build (clang, -fsanitize=fuzzer,address,undefined, the module and the
# host program left out) goes to build-fuzz/ (KINOSET_FUZZ_BUILD overrides),
# the corpus to build-fuzz/corpus/NAME/ and crashes, hangs and sanitizer
# reports to build-fuzz/artifacts/NAME/. The default hang limit is 10 s.
set -euo pipefail

if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
    echo "usage: bash tools/fuzz.sh NAME [libFuzzer arguments...]" >&2
    echo "targets: $(cd "$(dirname "${BASH_SOURCE[0]}")/../fuzz" && ls -d */ 2>/dev/null | tr -d / | tr '\n' ' ')" >&2
    exit 2
fi
name="$1"
shift

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KINOSET_FUZZ_BUILD:-$root/build-fuzz}"
seeds="$root/tests/fuzz/$name"
if [ ! -f "$root/fuzz/$name/CMakeLists.txt" ]; then
    echo "fuzz.sh: no fuzz target \"$name\" (no fuzz/$name/CMakeLists.txt)" >&2
    exit 2
fi
if [ ! -d "$seeds" ]; then
    echo "fuzz.sh: no seeds for \"$name\" (no folder tests/fuzz/$name/)" >&2
    exit 2
fi

bash "$root/tools/setup.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKINOSET_FUZZ=ON -DKINOSET_BUILD_HOST=OFF
cmake --build "$build" -j "${KINOSET_JOBS:-6}" --target "fuzz-$name"

corpus="$build/corpus/$name"
artifacts="$build/artifacts/$name"
mkdir -p "$corpus" "$artifacts"
cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true

# No leak checks: Qt's script engine keeps its objects in heap chunks of its
# own (mmap), which LeakSanitizer does not scan, so everything that only the
# engine's objects point to would be reported as leaked.
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=0}"
# A target's ubsan.supp names reports inside system headers that it
# cannot mend (see its README).
ubsan="halt_on_error=1:print_stacktrace=1"
if [ -f "$root/fuzz/$name/ubsan.supp" ]; then
    ubsan="$ubsan:suppressions=$root/fuzz/$name/ubsan.supp"
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-$ubsan}"
exec "$build/fuzz/$name/fuzz-$name" -timeout=10 -detect_leaks=0 -artifact_prefix="$artifacts/" "$@" "$corpus"
