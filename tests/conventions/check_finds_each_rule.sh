#!/usr/bin/env bash
# Builds a small tree outside any repository that breaks each rule of the conventions
# check once, and a tree that breaks none; the check must name every broken rule in the
# first and pass the second.
set -uo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
status=0

mkdir -p "$tree/good/platform/win" "$tree/good/common/media" "$tree/good/Com/x"
cat >"$tree/good/platform/win/a.h" <<'X'
#include <vector>
#include "platform/win/b.h"
X
cp "$tree/good/platform/win/a.h" "$tree/good/platform/win/b.h"
mkdir -p "$tree/good/platform/win/tests" "$tree/good/tests/support"
cat >"$tree/good/platform/win/tests/a_test.cpp" <<'X'
#include "platform/win/a.h"
#include "tests/support/test_support.h"
X
touch "$tree/good/tests/support/test_support.h"
cat >"$tree/good/common/media/media_constants.h" <<'X'
enum RenderPlayMode : int { pm_live = 0, pm_synced = 1, pm_immediate = 2 };
X
cat >"$tree/good/Com/x/x.cpp" <<'X'
#include "common/media/media_constants.h"
int f(int m) { return m == pm_live ? 1 : 0; }
X
cp -r "$tree/good" "$tree/bad"
cat >"$tree/bad/Com/x/bad.cpp" <<'X'
#include "x.h"
#include "common/media/media_constants.h"
enum OtherPlayMode { pm_live = 0 };
unsigned h264 = 0x34363258;
void r(Filter* f) { f->RequestUpstream(-2); }
struct C : IUnknown { ULONG AddRef() override { return ++n; } };
#include <sqlite3.h>
void t() { trace::WriteIn(trace::kInfo, "C::M", "x"); }
void u() { trace::Write(trace::kWarn, "x"); }
int m() { return renameat2(AT_FDCWD, "a", AT_FDCWD, "b", RENAME_NOREPLACE); }
X
mkdir -p "$tree/bad/Com/a" "$tree/bad/Com/b"
echo 'trelo_component(a SOURCES a.cpp)' >"$tree/bad/Com/a/CMakeLists.txt"
echo 'trelo_component(b SOURCES b.cpp)' >"$tree/bad/Com/b/CMakeLists.txt"
touch "$tree/bad/Com/b/b.h"
echo '#include "Com/b/b.h"' >"$tree/bad/Com/a/a.cpp"
cat >"$tree/bad/platform/win/c.h" <<'X'
#include "common/media/media_constants.h"
X

# Outside its tests, platform/ may not use the test-support library either.
mkdir -p "$tree/alone/platform/win" "$tree/alone/tests/support"
cp "$tree/good/platform/win/tests/a_test.cpp" "$tree/alone/platform/win/a.cpp"
cp "$tree/good/platform/win/a.h" "$tree/alone/platform/win/a.h"
touch "$tree/alone/platform/win/b.h" "$tree/alone/tests/support/test_support.h"
if out=$("$check" "$tree/alone" 2>&1) || ! grep -q "== platform/ includes a layer above it" <<<"$out"; then
  echo "platform/ code outside its tests included the test-support library unnoticed"
  status=1
fi

# A build tree inside the source tree, whatever its name, is not ours to check: its generated
# sources break the rules. Checked with and without git (untracked files are read then).
mkdir -p "$tree/good/out-of/gen"
touch "$tree/good/out-of/CMakeCache.txt"
printf '#include "x.h"\nvoid u() { trace::Write(trace::kWarn, "x"); }\n' >"$tree/good/out-of/gen/moc_x.cpp"
if ! out=$("$check" "$tree/good" 2>&1); then
  echo "a tree that keeps every rule was refused:"
  echo "$out"
  status=1
fi
cp -r "$tree/good" "$tree/good-git"
if git -C "$tree/good-git" init -q 2>/dev/null && ! out=$("$check" "$tree/good-git" 2>&1); then
  echo "a git tree that keeps every rule was refused:"
  echo "$out"
  status=1
fi
# The same folder without a CMakeCache.txt is ours, and checked.
cp -r "$tree/good" "$tree/unbuilt"
rm "$tree/unbuilt/out-of/CMakeCache.txt"
if "$check" "$tree/unbuilt" >/dev/null 2>&1; then
  echo "a source folder was taken for a build tree"
  status=1
fi
out=$("$check" "$tree/bad" 2>&1) && { echo "a tree that breaks every rule passed"; status=1; }
for rule in "includes not spelled from the top" "platform/ includes a layer above it" "bare encoding numbers" \
  "a second definition of a media constant" "a bare upstream request code" "a hand-written reference count" \
  "SQLite used outside its wrapper" "a trace place typed by hand" "a second trace API" "a rename of our own" \
  "a component including another component's folder"; do
  if ! grep -q "== $rule" <<<"$out"; then
    echo "not found: $rule"
    status=1
  fi
done
[ $status -eq 0 ] || echo "$out"
exit $status
