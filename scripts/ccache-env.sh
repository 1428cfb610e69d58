# shellcheck shell=bash
# The compiler cache's settings, one place for every script that builds (sourced; $here is the
# top of the repository).
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
# Debug info names the folder it was built in, so by default the cache keys on it and a second
# checkout (a worktree) could never share a unit with the first; paths inside are relative to the
# build folder (CCACHE_BASEDIR), which is all a stack trace needs.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
# Depend mode takes a unit's headers from the compiler's own dependency output: without it, every
# unit the cache does not hold is preprocessed once more only to be hashed (6% of a compile's CPU
# measured, against 1% with it). CCACHE_NODEPEND=1 turns it off; CCACHE_DEPEND is then left
# unset, as ccache takes it as on whatever its value (it refuses "false").
[ -n "${CCACHE_NODEPEND:-}" ] || export CCACHE_DEPEND=${CCACHE_DEPEND:-true}
# Units that use a precompiled header (cmake/TreloPch.cmake) are cached only with these: the cache
# cannot see which macros the header defined, nor whether it used __DATE__ or __TIME__ (our code
# uses neither).
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
