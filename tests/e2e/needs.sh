# shellcheck shell=bash
# What a scenario needs before it can run its case: tools, a network of its own. Sourced by
# lib.sh, and first by a scenario that must re-run itself in a namespace before lib.sh starts
# anything.
#
# A scenario that cannot run its case has tested nothing. Under CI (CI=true) that is a failure
# that names the reason: a green scenario there must have run. Elsewhere it ends with ctest's
# skip code (SKIP_RETURN_CODE 77, tests/e2e/CMakeLists.txt), so ctest shows it as skipped.
cannot_run() {  # reason
  if [ "${CI:-}" = true ]; then
    echo "FAIL: cannot run: $* (a scenario that cannot run fails under CI=true)"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}
# Every tool named must be on PATH.
needs() {  # tool...
  local tool
  for tool; do command -v "$tool" >/dev/null || cannot_run "$tool is not installed"; done
}
# Runs the calling scenario again, with its arguments, in a user and network namespace of its
# own (the first of unshare --net, unshare -rn that works); returns inside it.
own_network() {  # "$@" of the scenario
  [ -n "${TRELO_E2E_OWN_NETWORK:-}" ] && return 0
  needs unshare
  local how
  for how in --net -rn; do
    unshare $how true 2>/dev/null && exec unshare $how env TRELO_E2E_OWN_NETWORK=1 "$0" "$@"
  done
  cannot_run "no network namespace of its own (unshare --net and unshare -rn both failed)"
}
# Runs the calling scenario again, with its arguments, in a mount namespace of its own (as root,
# else in a user namespace of its own), so that the file systems it mounts are seen by nothing
# else and go with it; returns inside it.
own_mounts() {  # "$@" of the scenario
  [ -n "${TRELO_E2E_OWN_MOUNTS:-}" ] && return 0
  needs unshare mount
  local how
  for how in "--mount --propagation private" "-rm --propagation private"; do
    unshare $how true 2>/dev/null && exec unshare $how env TRELO_E2E_OWN_MOUNTS=1 "$0" "$@"
  done
  cannot_run "no mount namespace of its own (unshare --mount and unshare -rm both failed)"
}
