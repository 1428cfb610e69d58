#!/usr/bin/env bash
# Checks the conventions of docs/conventions.md that a machine can check, over every
# source file of the tree: each broken rule prints its offending lines and the check fails.
#
#   check_conventions.sh [SOURCE_DIR]
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
cd "$root" || exit 2

# The sources: what git tracks (with files not yet added), else every file of the tree;
# never a build tree's (a folder holding a CMakeCache.txt, whatever its name), whose
# generated sources follow no rule of ours.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    '*.h' '*.hh' '*.hpp' '*.c' '*.cc' '*.cpp' | sort -u)
else
  mapfile -t files < <(find . -name .git -prune -o -type f \
    \( -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -print |
    sed 's|^\./||' | sort)
fi
mapfile -t build_trees < <(find . -name .git -prune -o -mindepth 2 -name CMakeCache.txt -print |
  sed 's|^\./||; s|/CMakeCache.txt$||')
existing=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  for b in "${build_trees[@]}"; do [[ $f == "$b/"* ]] && continue 2; done
  existing+=("$f")
done
files=("${existing[@]}")

status=0
fail() {  # rule offending-lines
  if [ -n "$2" ]; then
    echo "== $1"
    echo "$2"
    status=1
  fi
}
in_files() {  # grep-options pattern files... : grep over the given files
  local options=$1 pattern=$2
  shift 2
  [ $# -gt 0 ] || return 0
  # shellcheck disable=SC2086
  grep -n -H $options -e "$pattern" -- "$@" 2>/dev/null
}
under() {  # prefix: the source files under it
  local f
  for f in "${files[@]}"; do [[ $f == "$1"* ]] && echo "$f"; done
}

# 1. Includes are spelled from the top of the repository: the first part of every quoted
#    include is a folder at the top of the tree.
tops=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f ')
fail "includes not spelled from the top of the repository" "$(
  in_files -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" |
    awk -v tops="$tops" '
      BEGIN { n = split(tops, t, " "); for (i = 1; i <= n; ++i) top[t[i]] = 1 }
      {
        line = $0
        sub(/^[^"]*"/, "", line)
        sub(/".*$/, "", line)
        slash = index(line, "/")
        if (slash == 0 || !(substr(line, 1, slash - 1) in top)) print $0
      }')"

# 2. platform/ depends on nothing of ours above it; its tests may use the test-support
#    library and the test peers (tests/), which know nothing of the client either.
mapfile -t platform_files < <(under platform/)
fail "platform/ includes a layer above it" "$(
  in_files -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${platform_files[@]}" |
    grep -v -E '#[[:space:]]*include[[:space:]]*"platform/' |
    grep -v -E '^platform/([^:]*/)?tests/[^:]*:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"tests/(support|peers)/')"

# 3. Encodings are spelled by name (common/media/media_constants.h), never as numbers.
fail "bare encoding numbers (use kEncoding... of common/media/media_constants.h)" "$(
  in_files '-i -E' '0x(34363258|3447504D|47504A4D|00434141|77616C75|77616C61|46564E4F)' "${files[@]}")"

# 4. One definition of the play modes, of the renderer's upstream request codes and of the
#    display modes.
others=()
for f in "${files[@]}"; do [ "$f" != common/media/media_constants.h ] && others+=("$f"); done
fail "a second definition of a media constant (play modes, request codes, display modes)" "$(
  in_files -E '\bpm_(live|synced|immediate)[[:space:]]*=[^=]|enum[[:space:]]+[A-Za-z_]*PlayMode|kPlayMode|\bdm(Display|Scale)[[:space:]]*=[^=]|kRequest(Recreate|AwaitSetup|SessionLocked)[[:space:]]*=' \
    "${others[@]}")"
fail "a bare upstream request code (use kRequest... of common/media/media_constants.h)" "$(
  in_files -E 'RequestUpstream\(-[0-9]|RequestData\([^,]*,[[:space:]]*(static_cast<uint64_t>\()?-[0-9]' "${files[@]}")"

# 5. One way to write a component object: com::Object and its family count the references.
#    Test doubles that count nothing (a fixed answer) are left alone.
non_test=()
for f in "${files[@]}"; do [[ $f == */tests/* || $f == tests/* || $f == platform/com/* ]] || non_test+=("$f"); done
fail "a hand-written reference count (derive from com::Object, com::ObjectOn or com::Bases)" "$(
  in_files -E 'ULONG[[:space:]]+(AddRef|Release)\(\)[[:space:]]*(override)?[[:space:]]*[{;]' "${non_test[@]}")"

# 6. One SQLite wrapper: only common/sqlite speaks to the SQLite library.
not_sqlite=()
for f in "${files[@]}"; do
  [[ $f == common/sqlite/* ]] || not_sqlite+=("$f")
done
fail "SQLite used outside its wrapper (common/sqlite/CppSQLite3.h)" "$(
  in_files -E '#[[:space:]]*include[[:space:]]*<sqlite3\.h>' "${not_sqlite[@]}")"

# 7. One trace API, TRELO_TRACE (platform/win/trace.h): its lines name the function they are
#    in by the compiler, nobody types the place, and nothing else writes a trace.
traced=()
for f in "${files[@]}"; do [[ $f == platform/win/trace.* ]] || traced+=("$f"); done
fail "a trace place typed by hand (use TRELO_TRACE)" "$(
  in_files -E '\btrace::WriteIn\([^,]*,[[:space:]]*"' "${traced[@]}")"
fail "a second trace API (use TRELO_TRACE)" "$(
  in_files -E '\b(trace::Write|DebugTrace(Echo|Warn)?|OutputDebugString[AW]?|RW_TRACE|RW_WARN)[[:space:]]*\(' "${traced[@]}")"

# 8. One no-replace rename: platform/fs/files.h (fsx::RenameNoReplace).
not_fs=()
for f in "${files[@]}"; do [[ $f == platform/fs/* ]] || not_fs+=("$f"); done
fail "a rename of our own (use fsx::RenameNoReplace of platform/fs/files.h)" "$(
  in_files -E '\brenameat2[[:space:]]*\(' "${not_fs[@]}")"

# 9. A component does not reach into another component's folder: what two components share
#    lives in common/. A component's folder is the nearest one whose build file makes a
#    component server (trelo_component); its tests and tools may use the others.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  build_files() { git ls-files -- 'Com/*CMakeLists.txt' 'Com/*.cmake'; }
else
  build_files() { [ -d Com ] && find Com \( -name CMakeLists.txt -o -name '*.cmake' \) -type f; }
fi
component_dirs=$(build_files 2>/dev/null |
  xargs -r grep -l -E '^[[:space:]]*trelo_component\(' 2>/dev/null | xargs -r -n1 dirname | sort -u | tr '\n' ' ')
com_sources=()
for f in "${non_test[@]}"; do [[ $f == Com/* && $f != */tools/* ]] && com_sources+=("$f"); done
reaching=$(
  in_files -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"Com/' "${com_sources[@]}" |
    awk -v dirs="$component_dirs" '
      function component(path,   i, best) {
        best = ""
        for (i = 1; i <= n; ++i)
          if (index(path, d[i] "/") == 1 && length(d[i]) > length(best)) best = d[i]
        return best
      }
      BEGIN { n = split(dirs, d, " ") }
      {
        file = $0; sub(/:.*/, "", file)
        inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
        own = component(file); other = component(inc)
        if (own != "" && other != "" && own != other) print $0
      }')
fail "a component including another component's folder (share it through common/)" "$reaching"


# Lines of code only: a match inside a line comment is a mention, not a use.
code_only() { grep -v -E '^[^:]+:[0-9]+:[[:space:]]*//'; }
# Whether a file is one of the listed ones (a rule's allow-list).
listed() {  # file allowed...
  local f=$1 a
  shift
  for a in "$@"; do [ "$f" = "$a" ] && return 0; done
  return 1
}

# 10. A test starts programs through the test-support helper (testsupport::RunProcess,
#     ChildProcess: argument vectors, output read back, stopped by process id), never with an
#     exec, a spawn or a shell of its own. A fork stays where the child runs the test's own code.
child_helper=tests/support/test_support.cpp
# Files whose fork runs the test's own code in the child:
forking_tests=(
  host/tests/host_test.cpp                 # a read-only mount namespace around one restore
  platform/registry/tests/registry_test.cpp  # writers in several processes, each the library's own code
  tests/support/support_test.cpp           # a spinning peer whose processor waits a stopwatch takes off
)
test_files=()
for f in "${files[@]}"; do
  [[ ($f == */tests/* || $f == tests/*) && $f != "$child_helper" ]] && test_files+=("$f")
done
fail "a test starting a program of its own (use testsupport::RunProcess or ChildProcess)" "$(
  {
    in_files -E '(^|[^A-Za-z0-9_.>])(system|popen|execl|execlp|execle|execv|execvp|execve|execvpe|posix_spawnp?)[[:space:]]*\(' \
      "${test_files[@]}"
    mapfile -t not_forking < <(for f in "${test_files[@]}"; do listed "$f" "${forking_tests[@]}" || echo "$f"; done)
    in_files -E '(^|[^A-Za-z0-9_.>])v?fork[[:space:]]*\(' "${not_forking[@]}"
  } | code_only)"

# 11. A dialog of the layout component derives from gui::Dialog (it says what Esc does) and
#     asks through gui::ShowMessageBox; only the Qt layer (platform/gui) makes a QDialog or a
#     QMessageBox itself.
layout_code=()
for f in "${non_test[@]}"; do [[ $f == Com/Layout/kelGuiLayoutBasic/* ]] && layout_code+=("$f"); done
fail "a dialog bypassing gui::Dialog (derive from gui::Dialog, ask with gui::ShowMessageBox)" "$(
  in_files -E '(public|protected|private)[[:space:]]+QDialog\b|\bnew[[:space:]]+(QDialog|QMessageBox)\b|\b(QDialog|QMessageBox)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*[({;]|QMessageBox::(information|warning|critical|question|about)[[:space:]]*\(' \
    "${layout_code[@]}" | code_only)"

# 12. Window code paints with the theme's roles (platform/gui/theme.h); only the theme and the
#     picture generator hold colours. Qt::transparent is no colour.
# Colours that are not the look:
colour_files=(
  Com/Layout/kelGuiLayoutBasic/core/kit/CustomDraw.h      # the memory DC's colour key (magenta), never shown
  Com/Layout/kelGuiLayoutBasic/core/kit/ComboBoxSP.cpp    # fills with that colour key, never shown
  Com/Layout/media/Glimra/Glimra.cpp                  # the overlay drawn into the video, over any picture
  platform/gui/gui.cpp                                # the stand-in for a picture that failed to load
  platform/render/qt_surface.cpp                      # the video surface's ground before a picture
)
window_code=()
for f in "${non_test[@]}"; do
  [[ $f == Com/Layout/* || $f == host/* || $f == platform/gui/* || $f == platform/render/* ]] || continue
  [[ $f == platform/gui/theme.* || $f == platform/gui/color.h ]] && continue
  listed "$f" "${colour_files[@]}" || window_code+=("$f")
done
fail "a literal colour in window code (use a role of platform/gui/theme.h)" "$(
  in_files -E 'QColor[[:space:]]*\([[:space:]]*([0-9]|"#)|"[^"]*#[0-9A-Fa-f]{6}\b|\bQt::(white|black|red|darkRed|green|darkGreen|blue|darkBlue|cyan|darkCyan|magenta|darkMagenta|yellow|darkYellow|gray|darkGray|lightGray)\b|\bqRgba?[[:space:]]*\(|\bRGB[[:space:]]*\([[:space:]]*[0-9]|ToQColor(Argb)?[[:space:]]*\([[:space:]]*0x' \
    "${window_code[@]}" | code_only)"

# 13. A trace's text starts with what happened: TRELO_TRACE names the function itself, nobody
#     types a class, function or module name in front ("[Rillway] ...", "CPictor::Run: ...").
fail "a trace prefix typed by hand (TRELO_TRACE names the function)" "$(
  in_files -E 'TRELO_TRACE[[:space:]]*\([^,]*,[[:space:]]*"(\[[A-Za-z_][A-Za-z0-9_:]*\]|\[?[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_~])' \
    "${traced[@]}" | code_only)"

# 14. A whole-program scenario finds a control by its name (tests/e2e/lib.sh: click_named,
#     click_item, point_in over the program's test probe), never at a screen point typed as
#     numbers: a restyle moves the control and the click lands on another one unnoticed. Only
#     lib.sh moves the mouse to numbers; a point inside a named control is computed from it.
# Scenarios that still click at numbers, and why (none at present):
coordinate_scenarios=()
# The scenarios' scripts, lib.sh among them (rule 15 reads them all).
e2e_scripts=()
while IFS= read -r f; do e2e_scripts+=("${f#./}"); done < <(find tests/e2e -maxdepth 1 -name '*.sh' 2>/dev/null | sort)
scenarios=()
for f in "${e2e_scripts[@]}"; do
  [[ $f == tests/e2e/lib.sh ]] && continue
  listed "$f" "${coordinate_scenarios[@]}" || scenarios+=("$f")
done
number='([0-9]+|\$\(\([0-9 +*/-]+\)\))'
coordinate='("[^"]*"|\$\([^ ]*|[^ ;]+)'
fail "a scenario clicking at a screen point typed as numbers (use click_named, click_item, point_in)" "$(
  in_files -E "(xdotool.*mousemove|(^|[;&|{]|then|do|else)[[:space:]]*click)[[:space:]]+($number[[:space:]]+$coordinate|$coordinate[[:space:]]+$number)([[:space:]]|;|\$)" \
    "${scenarios[@]}" | grep -v -E '^[^:]*:[0-9]+:[[:space:]]*#')"

# 15. A test starts Python as the system's own interpreter, named once: testsupport::kPython
#     (tests/support/test_support.h) in test code, $python (tests/e2e/lib.sh) in the scenarios.
#     A python3 earlier on PATH, a version manager's, lacks the modules the peers import
#     (Debian's python3-gi, python3-websockets) and takes 0.4 CPU-s to start.
fail "a test starting Python by a name of its own (use testsupport::kPython; \$python in a scenario)" "$(
  {
    in_files -E '\{[[:space:]]*(std::string\([[:space:]]*)?"([^"]*/)?python3?"' "${test_files[@]}" "$child_helper" |
      code_only
    in_files -E '(^|[^A-Za-z0-9_./$-])(/usr/bin/)?python3?([[:space:]]|$)' "${e2e_scripts[@]}" |
      grep -v -E '^[^:]*:[0-9]+:[[:space:]]*#|^tests/e2e/lib\.sh:[0-9]+:python=/usr/bin/python3$'
  })"

# 16. One way for a test to wait on its GUI thread's events: testing_pump::PumpUntil
#     (platform/win/testing/pump.h), which sleeps between turns so the threads it waits for get a
#     processor. A file may name it for itself (using, or a wrapper with a longer bound).
# One grep over many files: a grep a file would cost a process each for thousands of files.
except() {  # allowed... -- files: the files that are not allowed
  local allowed=() f
  while [ "$1" != -- ]; do allowed+=("$1"); shift; done
  shift
  for f in "$@"; do listed "$f" "${allowed[@]}" || echo "$f"; done
}
mapfile -t unpumped < <(except platform/win/testing/pump.h -- "${files[@]}")
fail "a second PumpUntil (use testing_pump::PumpUntil of platform/win/testing/pump.h)" "$(
  in_files -E '(^|[[:space:]>])(bool|void|auto)[[:space:]]+PumpUntil[[:space:]]*\(' "${unpumped[@]}")"

# 17. A test points a variable at something of its own through testsupport::ScopedEnv or
#     ScopedZone (tests/support/scoped_env.h), which put back what was there however the test
#     ends: the tests after it share the process, and a variable left pointing into a folder the
#     test removed sends them there.
# Files that set what holds for the whole test program, once, before any thread exists:
process_env_files=(
  Com/Layout/media/Flowgate/tests/child_env.h         # the sanitizers' options for every child program
  Com/Layout/media/Flowgate/tests/recording_fixture.h # the graphs' sound goes to /dev/null
  Com/Layout/media/Flowgate/tests/scheduler_test.cpp  # the program runs in one zone with summer time
  tests/support/scoped_env.h                          # the helper itself
  tests/support/support_test.cpp                      # the helper's own test
)
fail "an environment variable set by hand in a test (use testsupport::ScopedEnv or ScopedZone)" "$(
  mapfile -t env_files < <(except "${process_env_files[@]}" -- "${test_files[@]}" "$child_helper")
  in_files -E '(^|[^A-Za-z0-9_])(setenv|unsetenv|putenv)[[:space:]]*\(' "${env_files[@]}" | code_only)"

# 18. A commit's subject is at most 72 characters, without a closing full stop (an ellipsis may
#     close it; docs/conventions.md, Commits). Commits from
#     before the rule was written are left as they are; in a repository without that commit
#     (a copy, a planted tree) every commit is read.
rule_base=dd077339b7575ab0c789aff573d030f209d3bd6c
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && git rev-parse -q --verify HEAD >/dev/null; then
  range=HEAD
  git rev-parse -q --verify "$rule_base^{commit}" >/dev/null && range="$rule_base..HEAD"
  fail "a commit subject over 72 characters" "$(git log --format='%h %s' "$range" | awk 'length($0) - length($1) - 1 > 72')"
  fail "a commit subject ending in a full stop" "$(git log --format='%h %s' "$range" | grep -E '[^.]\.$')"
fi

# 19. A camera family is named (CameraFamily of Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h,
#     IsJsonFamily, IsKnownFamily), never compared as a bare number: 3 is served by the JSON
#     family's client, and a reader of `family == 2` misses it. An address's family (sa_family)
#     is no camera's.
fail "a camera family compared as a bare number (use kFamilyCgi, IsJsonFamily... of storage/DbDevice.h)" "$(
  in_files -E '(^|[^A-Za-z0-9_])(family_?|[A-Za-z]*Family(\(\))?|iIndHttpApiType(\.value_or\([^)]*\))?)[[:space:]]*(==|!=|<=?|>=?)[[:space:]]*-?[0-9]|[0-9][[:space:]]*(==|!=|<=?|>=?)[[:space:]]*([A-Za-z0-9_]+(\.|->))*(family_?|[A-Za-z]*Family|iIndHttpApiType)\b' \
    "${files[@]}" | code_only)"

# 20. A font of the client's windows is made by gui::ClientFont (platform/gui/fonts.h): one table
#     maps the Windows families to installed fonts with the CJK fallback. tools/ draw the pictures
#     and their sheet apart from the client (no fonts library, no hinting) and are left alone.
font_code=()
for f in "${non_test[@]}"; do
  [[ $f == tools/* || $f == platform/gui/fonts.cpp ]] || font_code+=("$f")
done
fail "a font made by hand (use gui::ClientFont of platform/gui/fonts.h)" "$(
  in_files -E '\bQFont([[:space:]]+[A-Za-z_][A-Za-z0-9_]*)?[[:space:]]*[({][[:space:]]*("|u"|QString|QLatin1)|(\.|->)setFamil(y|ies)[[:space:]]*\(' \
    "${font_code[@]}" | code_only)"

# 21. The programs around the layout component (the app server, the host, the helper programs)
#     reach the settings storage through the interfaces of common/appdata (the data folder, the
#     automatic-login token, the cameras' addresses, the values read before the component runs),
#     never through the storage folder of the component. Their tests may use it.
# Files that still reach into it, and why:
storage_reaching=(
  host/restore.cpp                # the settings restore rewrites the operation log of the file it puts in place
  tools/TreloDbConverter/main.cpp # the storage's own converter, run as a process of its own
)
fail "a program reaching into the layout component's storage (use common/appdata)" "$(
  mapfile -t programs < <(for f in "${non_test[@]}"; do
    [[ $f == appserver/* || $f == host/* || $f == tools/* ]] && ! listed "$f" "${storage_reaching[@]}" && echo "$f"
  done)
  in_files -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"Com/Layout/kelGuiLayoutBasic/storage/' "${programs[@]}")"

# 22. A scenario waits for what it needs (settle, painted, wait_named, gone, a polling loop), not
#     a fixed time: a fixed sleep is too short on a loaded machine and too long on an idle one.
#     One that must stay (the program counts time itself, nothing marks what is waited for, or
#     the wait is for something not to happen) says why in a comment on its line or the line
#     before. The sleep that paces a polling loop (a while or until loop, or one that breaks or
#     returns), xdotool's own sleep between a gesture's steps and a sleep started in the
#     background (a stand-in process) are no fixed waits.
fail "a fixed sleep in a scenario without a comment saying why (wait for the condition)" "$(
  [ ${#scenarios[@]} -gt 0 ] && awk 'function flush(   i, j, k, n, parts, p, top, poll, inpoll) {
  top = 0
  for (i = 1; i <= count; ++i) {
    n = gsub(/(^|[;[:space:]])do([;[:space:]]|$)/, "&", code[i])
    for (k = 0; k < n; ++k) { stack[++top] = i; polls[top] = (code[i] ~ /(^|[;[:space:]])(while|until)[[:space:]]/) }
    if (top > 0 && code[i] ~ /(^|[;[:space:]])(break|return)([;[:space:]]|$)/) polls[top] = 1
    n = gsub(/(^|[;[:space:]])done([;[:space:]|)]|$)/, "&", code[i])
    for (k = 0; k < n && top > 0; ++k) {
      if (polls[top]) for (j = stack[top]; j <= i; ++j) pollsleep[j] = 1
      --top
    }
  }
  for (i = 1; i <= count; ++i) {
    if (commented[i] || pollsleep[i]) continue
    n = split(code[i], parts, /;|&&|\|\||\|/)
    for (k = 1; k <= n; ++k) {
      p = parts[k]
      sub(/^[[:space:]]*((then|else|do|\{)[[:space:]]+)*/, "", p)
      if (p ~ /^sleep[[:space:]]+[0-9.]+([[:space:]]|$)/ && p !~ /&[[:space:]]*$/) { print file ":" number[i] ":" text[i]; break }
    }
  }
  count = 0
  delete pollsleep
}
FNR == 1 { if (count) flush(); file = FILENAME; count = 0; prev_comment = 0; joining = 0 }
{
  if (joining) {
    text[count] = text[count] "\n" $0
    c = $0
    if (c ~ /[[:space:]]#[[:space:]]/) commented[count] = 1
    sub(/[[:space:]]#[[:space:]].*$/, "", c)
    code[count] = code[count] " " c
  } else {
    if ($0 ~ /^[[:space:]]*#/) { prev_comment = 1; next }
    ++count
    number[count] = FNR
    text[count] = $0
    c = $0
    commented[count] = prev_comment || c ~ /[[:space:]]#[[:space:]]/
    sub(/[[:space:]]#[[:space:]].*$/, "", c)
    code[count] = c
    prev_comment = 0
  }
  joining = ($0 ~ /\\$/)
  if (joining) sub(/\\$/, "", code[count])
}
END { if (count) flush() }' "${scenarios[@]}")"

# 23. A test makes its folders with testsupport::TempDir (tests/support/test_support.h), never
#     with an mkdtemp of its own: the helper removes what it made however the test ends.
fail "a test making a folder with mkdtemp (use testsupport::TempDir)" "$(
  in_files -E '(^|[^A-Za-z0-9_])mkdtemp[[:space:]]*\(' "${test_files[@]}" | code_only)"

# 24. A scenario keeps the GUI thread's stall watch on: it lists every stall and fails on one not
#     known (tests/e2e/lib.sh, finish).
fail "a scenario switching the stall watch off" "$(
  in_files -E 'TRELO_STALL_WATCH=' "${e2e_scripts[@]}" | grep -v -E '^[^:]*:[0-9]+:[[:space:]]*#')"

# 25. The code names a text by its name (res/text_ids.h, txt::k...), never by its number; tests
#     that check the numbers' texts may use them.
fail "a text id passed as a bare number (use txt::k... of res/text_ids.h)" "$(
  in_files -E '\b(LoadResString|ShowStringId|ShowFormattedStringId|ShowMessageBoxId|Notice|FormatLogText|TextU16)[[:space:]]*\([^)]*\b[0-9]{4,5}\b' \
    "${non_test[@]}" | code_only)"

# 26. The layout component's windows and pages reach it through the narrow interfaces of
#     Com/Layout/kelGuiLayoutBasic/base/ (Services.h), never through the component object: Base.h
#     is included by the component's own top-level files (Base.cpp, module.cpp),
#     by tests and by the benches, which drive the whole component as a test does; so is
#     BaseParts.h, which adds the collaborators' own headers for them.
fail "Base.h included outside the layout component's own files (use base/Services.h)" "$(
  mapfile -t reaching_base < <(for f in "${non_test[@]}"; do
    [[ $f == bench/* ]] && continue
    [[ $f == Com/Layout/kelGuiLayoutBasic/*/* || $f != Com/Layout/kelGuiLayoutBasic/* ]] && echo "$f"
  done)
  in_files -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"Com/Layout/kelGuiLayoutBasic/Base(Parts)?\.h"' \
    "${reaching_base[@]}")"

# 27. The configuration window's pages are known by name (ConfigPageId of
#     Com/Layout/kelGuiLayoutBasic/config/PageIds.h) and made only by the factories registered
#     in the registry (config/PageRegistry.cpp for the window's own entries, config/ProgramPages.cpp
#     for the program's pages); a test gives its own factories to a registry.
config_dir=Com/Layout/kelGuiLayoutBasic/config/
fail "a configuration page id written as a number (use kPage... of config/PageIds.h)" "$(
  mapfile -t config_files < <(under "$config_dir" | grep -v -x "${config_dir}PageIds.h")
  in_files -E '(kPageId[[:space:]]*=|(->|\.)(Page|PageMade|SetFactory)\(|\bConfigPage\([^,()]*,)[[:space:]]*[0-9]+' \
    "${config_files[@]}" | code_only)"
fail "a configuration page made outside the page registry (register its factory)" "$(
  mapfile -t page_makers < <(for f in "${non_test[@]}"; do
    [[ $f == "${config_dir}PageRegistry.cpp" || $f == "${config_dir}ProgramPages.cpp" ]] || echo "$f"
  done)
  in_files -E '\bnew[[:space:]]+Cp(Config|Confgi)[A-Za-z_]*[[:space:]]*\(' "${page_makers[@]}" | code_only)"

# 28. A configuration page names its model (`using PageModel = ...;` in the class that says its
#     kPageId), whose Load, IsDirty and Apply the registry's SetPageFactory checks as it compiles;
#     the program registers its pages through SetPageFactory.
fail "a configuration page without a model (name it: using PageModel = ...;)" "$(
  mapfile -t page_headers < <(for f in "${non_test[@]}"; do [[ $f == "$config_dir"* ]] && echo "$f"; done)
  [ ${#page_headers[@]} -gt 0 ] && awk '
    FNR == 1 { if (pending != "") print pending; pending = "" }
    /^[[:space:]]*\/\// { next }
    /^(class|struct)[[:space:]]/ { if (pending != "") print pending; pending = "" }
    /static[[:space:]]+constexpr[[:space:]]+int[[:space:]]+kPageId[[:space:]]*=/ { pending = FILENAME ":" FNR ":" $0 }
    /using[[:space:]]+PageModel[[:space:]]*=/ { pending = "" }
    /^};/ { if (pending != "") print pending; pending = "" }
    END { if (pending != "") print pending }' "${page_headers[@]}")"
fail "a program page registered without its model's check (use SetPageFactory<Page>)" "$(
  program_pages=()
  for f in "${non_test[@]}"; do [[ $f == "${config_dir}ProgramPages.cpp" ]] && program_pages+=("$f"); done
  in_files -E '\.SetFactory\([[:space:]]*Cp' "${program_pages[@]}" | code_only)"

# 29. The layout component's core/ is split by layer: the control kit (core/kit/) is the bottom
#     one, which the top-level windows (core/windows/) and the services (core/services/) build
#     on; a kit file never includes either of them.
kit_dir=Com/Layout/kelGuiLayoutBasic/core/kit/
fail "the control kit including a window or a service (core/kit/ is the bottom layer)" "$(
  mapfile -t kit_files < <(under "$kit_dir")
  in_files -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"Com/Layout/kelGuiLayoutBasic/core/(windows|services)/' \
    "${kit_files[@]}")"

exit $status
