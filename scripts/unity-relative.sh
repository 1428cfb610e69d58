#!/usr/bin/env bash
# CMake writes each unity batch as #includes of absolute paths, so the same batch in two checkouts
# (a worktree beside the main one) hashes apart and the compiler cache never serves one from the
# other. Every include is spelled from the top of the repository anyway (-I of the source top), so
# the batches are rewritten to name their units from there. CMake writes its own version back at
# every configure; the copy we last wrote is kept with its time, so an unchanged batch keeps its
# time and ninja does not compile it again.
# Usage: unity-relative.sh <build dir> <source top>
set -euo pipefail
build=$1
top=$2
keep=$build/.unity-relative
# None left to rewrite (grep's status 1) is no failure: the build runs this after every configure.
{ grep -rl --include='unity_*.cxx' --include='unity_*.c' -F "#include \"$top/" "$build" 2>/dev/null || [ $? = 1 ]; } |
  while read -r batch; do
    rel=${batch#"$build"/}
    mkdir -p "$keep/$(dirname "$rel")"
    sed "s|#include \"$top/|#include \"|" "$batch" > "$batch.rel"
    if cmp -s "$batch.rel" "$keep/$rel"; then
      rm "$batch.rel"
      cp -p "$keep/$rel" "$batch"
    else
      mv "$batch.rel" "$batch"
      cp -p "$batch" "$keep/$rel"
    fi
  done
