# Sourced by tools/test.sh --sanitize: how the sanitizers report.
#
# Every report stops the process at once with a failing status
# (halt_on_error), so the test that made it fails; the report names the
# place in the test's output. Suppressions cover only code outside the
# project (Mesa, fontconfig, Qt's own internals); each entry says why.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# detect_leaks=0: every program that renders or runs QML reports leaks that
# are not ours, and that no suppression can name: Mesa's llvmpipe driver
# (swrast_dri.so) is unloaded before the leak check runs, so its allocations
# show as "<unknown module>"; libdbus (Qt's accessibility bridge) keeps its
# connection; and Qt's script engine keeps objects in heap chunks of its
# own (mmap) that LeakSanitizer does not scan. No other report needed a
# suppression (asan.supp and ubsan.supp are there for those that will).
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=0:strict_string_checks=0:detect_stack_use_after_return=0:suppressions=$here/asan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$here/ubsan.supp"
