#!/bin/sh
# Runs a test program (the arguments) in a fresh folder of its own, with its
# own per-user registry file there, so that no test reads or writes the
# user's files or another test's. The folder is removed when the program
# succeeds and kept (its path on stderr) when it fails. The loader also
# looks in the program's folder, bin/, and in the build's fixture folder,
# which holds the modules only tests load (both beside dev-bin/, where the
# test programs are).
build="$(cd "$(dirname "$1")/.." && pwd)"
export VSLDIAG_MODULE_PATH="${VSLDIAG_MODULE_PATH:-$build/bin:$build/fixtures}"
# Under ThreadSanitizer (build-tsan) a race fails the test; the suppressions
# cover only libraries that are not ours.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 history_size=4 suppressions=$(cd "$(dirname "$0")" && pwd)/tsan.supp}"
dir="$(mktemp -d "${TMPDIR:-/tmp}/vsltest.XXXXXX")" || exit 1
# No session bus unless the caller has one: without an address, the window
# tests' toolkit forks a bus launcher to find one, and a helper program the
# test starts at that moment inherits the launcher's pipe, so neither ends.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=$dir/no-session-bus}"
# No PCI or USB id lists: a test that wants names from one writes its own.
export VSLDIAG_ID_LISTS="$dir/no-id-lists"
cd "$dir" || exit 1
VSLDIAG_REGISTRY="$dir/registry" "$@"
rc=$?
if [ "$rc" -eq 0 ]; then
  rm -rf "$dir"
else
  echo "test folder kept: $dir" >&2
fi
exit "$rc"
