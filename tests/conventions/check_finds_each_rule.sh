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
int Py() { return testsupport::RunProcess({testsupport::kPython, "-c", "pass"}).exit_code; }
// Not {"python3", "-c"}.
X
touch "$tree/good/tests/support/test_support.h"
cat >"$tree/good/common/media/media_constants.h" <<'X'
enum RenderPlayMode : int { pm_live = 0, pm_synced = 1, pm_immediate = 2 };
X
cat >"$tree/good/Com/x/x.cpp" <<'X'
#include "common/media/media_constants.h"
int f(int m) { return m == pm_live ? 1 : 0; }
X
# What the newer rules allow: the child-process helper, a fork listed as running the test's own
# code, the Qt layer's own dialog, colours in the theme and Qt::transparent elsewhere, a trace
# that starts with a channel tag, and each of them named in a comment only.
mkdir -p "$tree/good/host/tests" "$tree/good/platform/gui" "$tree/good/Com/Layout/kelGuiLayoutBasic/core"
cat >"$tree/good/tests/support/test_support.cpp" <<'X'
int Spawn(char** a, char** e) { pid_t pid; return ::posix_spawnp(&pid, a[0], nullptr, nullptr, a, e); }
X
cat >"$tree/good/host/tests/host_test.cpp" <<'X'
// A program is never started with system("...") or execv().
void Child() { pid_t child = fork(); if (child == 0) _exit(0); }
X
cat >"$tree/good/platform/gui/dialog.h" <<'X'
class Dialog : public QDialog {};
X
cat >"$tree/good/platform/gui/theme.h" <<'X'
inline constexpr ARGB kText = 0xFFE4E8EE;
inline QString Css(ARGB c) { return QColor::fromRgba(c).name(); }
X
cat >"$tree/good/Com/Layout/kelGuiLayoutBasic/core/Face.cpp" <<'X'
#include "platform/gui/theme.h"
// Not QColor(255, 0, 0) nor "#FF0000" nor Qt::white: the theme's roles, and no QDialog of its own.
void Paint(QPainter& p, int ch) {
  p.fillRect(QRect(0, 0, 4, 4), Qt::transparent);
  p.setPen(QColor::fromRgba(gui::theme::kText));
  p.setStyleSheet(QStringLiteral("color: %1;").arg(gui::theme::Css(gui::theme::kText)));
  gui::Dialog* d = nullptr;
  TRELO_TRACE(trace::kWarn, "[Ch#%02u] no picture", ch);
  // Not QFont("Arial") nor f.setFamily("Arial").
  p.setFont(gui::ClientFont(QStringLiteral("Arial"), gui::Pixels{24}));
  QFont bold = p.font();
}
X
# A program asks common/appdata; its tests may use the storage folder itself.
mkdir -p "$tree/good/host/tests" "$tree/good/common/appdata" "$tree/good/Com/Layout/kelGuiLayoutBasic/storage"
touch "$tree/good/common/appdata/data_folder.h" "$tree/good/Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"
echo '#include "common/appdata/data_folder.h"' >"$tree/good/host/start.cpp"
echo '#include "Com/Layout/kelGuiLayoutBasic/storage/DbSysEnv.h"' >"$tree/good/host/tests/start_test.cpp"
# Texts by name; a test may check a number's text; the helper makes its folder with mkdtemp.
echo 'void Saved(Host& host_, HRESULT hr) { host_.Notice(hr == 0 ? txt::kSettingSaved : txt::kTransactionFailed); }' \
  >"$tree/good/Com/x/texts.cpp"
echo 'TEST(T, N) { EXPECT_EQ(LoadResString(10016), "Unknown data format."); }' >"$tree/good/platform/win/tests/b_test.cpp"
echo 'TempDir::TempDir() { if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp"); }' \
  >>"$tree/good/tests/support/test_support.cpp"
# Camera families by name; an address's family is no camera's.
cat >"$tree/good/Com/x/family.cpp" <<'X'
// Not family == 1.
bool Cgi(const DeviceRow& r) { return r.iIndHttpApiType == kFamilyCgi || IsJsonFamily(r.iIndHttpApiType); }
bool V4(const sockaddr* a) { return a->sa_family == AF_INET && a->sa_family != 0x1F; }
X
# Configuration pages by name, made by the factories the registry's files register.
mkdir -p "$tree/good/Com/Layout/kelGuiLayoutBasic/config/tests"
echo 'enum ConfigPageId : int { kPageRecording = 115 };' >"$tree/good/Com/Layout/kelGuiLayoutBasic/config/PageIds.h"
cat >"$tree/good/Com/Layout/kelGuiLayoutBasic/config/ProgramPages.cpp" <<'X'
// Not new CpConfigRecording(w, 115) elsewhere.
void Pages(ConfigPageRegistry& r) { r.SetFactory(kPageRecording, [](CdConfig* w) { return new CpConfigRecording(w, {}); }); }
X
echo 'TEST(P, Q) { EXPECT_NE(window->Page(kPageRecording), nullptr); }' \
  >"$tree/good/Com/Layout/kelGuiLayoutBasic/config/tests/pages_test.cpp"
# A page names its model; the program registers it through the model's check.
cat >"$tree/good/Com/Layout/kelGuiLayoutBasic/config/GoodPage.h" <<'X'
class CpConfigRecording : public ConfigPage {
 public:
  // Not a page without `using PageModel`.
  static constexpr int kPageId = kPageRecording;
  using PageModel = RecordingPageModel;
};
X
cat >>"$tree/good/Com/Layout/kelGuiLayoutBasic/config/ProgramPages.cpp" <<'X'
void Program(ConfigPageRegistry& r) {
  SetPageFactory<CpConfigRecording>(r, [](CdConfig* w) { return new CpConfigRecording(w, {}); });
}
X
# A scenario clicks by name or at a point computed inside a named control; lib.sh may use numbers.
mkdir -p "$tree/good/tests/e2e"
cat >"$tree/good/tests/e2e/lib.sh" <<'X'
python=/usr/bin/python3
focus() { xdotool mousemove 800 20; click 10 20; }
X
cat >"$tree/good/tests/e2e/named.sh" <<'X'
click_named CdMain/obj303; click_item ctl201 Gate 2
point_in liveTile1 20 -30 && click "$point_x" "$point_y"
xdotool mousemove "$point_x" $((point_y + 6)) sleep 0.2 click 1
# Not `click 940 512` nor xdotool mousemove 800 60 any more.
"$python" -B "$src/tests/peers/camsim/camsim.py" --host 127.0.0.2 &
# Not python3 -c pass, nor /usr/bin/python3.
for i in $(seq 50); do [ -s "$work/ready" ] && break; sleep 0.1; done
until=$((SECONDS + 10))
while [ $SECONDS -lt $until ]; do
  probe idle && break
  sleep 0.2
done
xdotool mousemove "$point_x" "$point_y" sleep 0.3 mousedown 1 sleep 0.2 \
  mousemove "$drop_x" "$drop_y" sleep 0.4 mouseup 1
# The layout panel takes one click a second.
sleep 1.2
click_named CdMain/obj304; sleep 4  # a time in which nothing may open
sleep 1000 &
X
echo '# Never TRELO_STALL_WATCH=off here.' >>"$tree/good/tests/e2e/named.sh"
cp -r "$tree/good" "$tree/bad"
# The child-process helper may spawn, but it starts Python by the one name too.
echo 'bool J() { return RunProcess({"python3", "-c", "pass"}).exit_code == 0; }' >>"$tree/bad/tests/support/test_support.cpp"
cat >"$tree/bad/tests/e2e/coordinates.sh" <<'X'
xdotool mousemove 800 60; sleep 0.5
click $((900 + 28 + 25)) 56
  click 1559 46; sleep 1
X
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
mkdir -p "$tree/bad/Com/x/tests" "$tree/bad/Com/Layout/kelGuiLayoutBasic/x"
cat >"$tree/bad/Com/x/tests/x_test.cpp" <<'X'
std::string Ls() { FILE* f = popen("ls", "r"); return f ? "" : "none"; }
int Run(char** a) { return execvp(a[0], a); }
int Again() { pid_t p = fork(); return p; }
int Shell() { return std::system("true"); }
int Py() { return testsupport::RunProcess({"python3", "-c", "pass"}).exit_code; }
std::vector<std::string> peer = {std::string("/usr/bin/python3"), "-B", "peer.py"};
X
cat >"$tree/bad/Com/x/tests/y_test.cpp" <<'X'
template <class F> bool PumpUntil(F done, int ms) { while (!done()) QCoreApplication::processEvents(); return true; }
void Home(const std::string& d) { setenv("HOME", d.c_str(), 1); }
void NoDisplay() { ::unsetenv("DISPLAY"); }
X
cat >"$tree/bad/tests/e2e/python.sh" <<'X'
python3 -c 'print(1)'
out=$(/usr/bin/python3 -B peer.py) && echo "$out"
X
cat >"$tree/bad/Com/Layout/kelGuiLayoutBasic/x/Ask.cpp" <<'X'
class CAsk : public QDialog {};
void Ask(QWidget* w) { QMessageBox box(w); box.exec(); }
void Tell(QWidget* w) { QMessageBox::warning(w, "a", "b"); }
X
cat >"$tree/bad/Com/Layout/kelGuiLayoutBasic/x/Paint.cpp" <<'X'
void Paint(QPainter& p) { p.setPen(QColor(255, 0, 0)); }
void Fill(QPainter& p) { p.fillRect(QRect(), Qt::white); }
void Sheet(QWidget* w) { w->setStyleSheet("color: #E4E8EE;"); }
COLORREF kGround = RGB(0x51, 0xA1, 0xFF);
X
cat >"$tree/bad/Com/x/family.cpp" <<'X'
bool Cgi(const DeviceRow& r) { return r.iIndHttpApiType == 1; }
int Port(CHttpApiBase* api, int port) { return api->Family() == 2 ? 9091 : port; }
bool Known(int family_) { return family_ < 1 || 3 < family_; }
X
cat >"$tree/bad/Com/Layout/kelGuiLayoutBasic/x/Font.cpp" <<'X'
void Title(QLabel* l) { QFont f(QStringLiteral("Arial")); f.setPixelSize(24); l->setFont(f); }
void Caption(QPainter& p) { p.setFont(QFont("Tahoma", 9)); }
void Face(QFont& f) { f.setFamilies({"Liberation Sans"}); }
X
mkdir -p "$tree/bad/appserver" "$tree/bad/host" "$tree/bad/tools/mtrelo" "$tree/bad/Com/Layout/kelGuiLayoutBasic/storage"
touch "$tree/bad/Com/Layout/kelGuiLayoutBasic/storage/"{DbDevice.h,data_folder.h}
echo '#include "Com/Layout/kelGuiLayoutBasic/storage/DbDevice.h"' >"$tree/bad/appserver/Listener.cpp"
echo '#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"' >"$tree/bad/host/main.cpp"
echo '#include "Com/Layout/kelGuiLayoutBasic/storage/data_folder.h"' >"$tree/bad/tools/mtrelo/watchdog.cpp"
cat >"$tree/bad/tests/e2e/sleeps.sh" <<'X'
click_named CdMain/obj302; sleep 1.5
sleep 2; shot 1-main-window
for lang in 1033 2052; do
  entry 308; sleep 2
done
X
echo 'std::string Folder() { char t[] = "/tmp/xXXXXXX"; return ::mkdtemp(t); }' >>"$tree/bad/Com/x/tests/y_test.cpp"
echo 'TRELO_STALL_WATCH=off start' >>"$tree/bad/tests/e2e/sleeps.sh"
cat >"$tree/bad/Com/x/texts.cpp" <<'X'
void Saved(Host& host_, HRESULT hr) { host_.Notice(hr == 0 ? 10018 : 10015); }
QString General() { return LoadResString(5302); }
X
cat >"$tree/bad/Com/x/traces.cpp" <<'X'
void a() { TRELO_TRACE(trace::kWarn, "[Rillway] lost"); }
void b() { TRELO_TRACE(trace::kInfo, "CPictor::Run: late %d", 1); }
X
# The component object reached from a page; its own top files and its tests may include it.
mkdir -p "$tree/good/Com/Layout/kelGuiLayoutBasic/tests" "$tree/bad/Com/Layout/kelGuiLayoutBasic/config" "$tree/good/bench" \
  "$tree/bad/Com/Layout/kelGuiLayoutBasic/core/windows" "$tree/bad/Com/Layout/kelGuiLayoutBasic/live"
touch "$tree/good/Com/Layout/kelGuiLayoutBasic/Base.h"
echo '#include "Com/Layout/kelGuiLayoutBasic/Base.h"' >"$tree/good/Com/Layout/kelGuiLayoutBasic/Base.cpp"
echo '#include "Com/Layout/kelGuiLayoutBasic/Base.h"' >"$tree/good/Com/Layout/kelGuiLayoutBasic/tests/base_test.cpp"
echo '#include "Com/Layout/kelGuiLayoutBasic/Base.h"' >"$tree/bad/Com/Layout/kelGuiLayoutBasic/config/Page.cpp"
echo '#include "Com/Layout/kelGuiLayoutBasic/Base.h"' >"$tree/good/bench/window_build.cpp"
echo '  #include "Com/Layout/kelGuiLayoutBasic/Base.h"' >"$tree/bad/Com/Layout/kelGuiLayoutBasic/core/windows/MainDlg.h"
echo '#include "Com/Layout/kelGuiLayoutBasic/BaseParts.h"' >"$tree/bad/Com/Layout/kelGuiLayoutBasic/live/LiveView.cpp"
# The control kit reaching up to a window or a service; a window may use the kit and the services.
mkdir -p "$tree/bad/Com/Layout/kelGuiLayoutBasic/core/kit" "$tree/good/Com/Layout/kelGuiLayoutBasic/core/windows"
cat >"$tree/bad/Com/Layout/kelGuiLayoutBasic/core/kit/Knob.cpp" <<'X'
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Knob.h"
#include "Com/Layout/kelGuiLayoutBasic/core/windows/MainDlg.h"
 #  include "Com/Layout/kelGuiLayoutBasic/core/services/RegSettings.h"
X
cat >"$tree/good/Com/Layout/kelGuiLayoutBasic/core/windows/Dial.cpp" <<'X'
#include "Com/Layout/kelGuiLayoutBasic/core/kit/Knob.h"
#include "Com/Layout/kelGuiLayoutBasic/core/services/RegSettings.h"
X
mkdir -p "$tree/bad/Com/a" "$tree/bad/Com/b"
echo 'trelo_component(a SOURCES a.cpp)' >"$tree/bad/Com/a/CMakeLists.txt"
echo 'trelo_component(b SOURCES b.cpp)' >"$tree/bad/Com/b/CMakeLists.txt"
touch "$tree/bad/Com/b/b.h"
echo '#include "Com/b/b.h"' >"$tree/bad/Com/a/a.cpp"
cat >"$tree/bad/platform/win/c.h" <<'X'
#include "common/media/media_constants.h"
X
mkdir -p "$tree/bad/Com/Layout/kelGuiLayoutBasic/config"
cat >"$tree/bad/Com/Layout/kelGuiLayoutBasic/config/ModelPages.h" <<'X'
class CpConfigEmap : public ConfigPage {
 public:
  static constexpr int kPageId = kPageEmap;
};
class CpConfigBackup : public ConfigPage {
  static constexpr int kPageId = kPageBackup;
  using PageModel = BackupPageModel;
};
X
cat >"$tree/bad/Com/Layout/kelGuiLayoutBasic/config/ProgramPages.cpp" <<'X'
void P(ConfigPageRegistry& r) { r.SetFactory(CpConfigEmap::kPageId, [](CdConfig* w) { return nullptr; }); }
X
cat >"$tree/bad/Com/Layout/kelGuiLayoutBasic/config/Pages.cpp" <<'X'
class CpConfigExtra : public ConfigPage { static constexpr int kPageId = 151; };
QWidget* Shown(CdConfig* w) { return w->Page(149); }
ConfigPage* Make(CdConfig* w) { return new CpConfigRecording(w, {}); }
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
# A repository whose one commit's subject runs past 72 characters, its files keeping every rule.
cp -r "$tree/good" "$tree/subject"
rm "$tree/subject/out-of/CMakeCache.txt" "$tree/subject/out-of/gen/moc_x.cpp"
git -C "$tree/subject" init -q && git -C "$tree/subject" add -A &&
  git -C "$tree/subject" -c user.name=t -c user.email=t@t commit -q \
    -m "A subject that goes on and on about what it changed, well past the seventy-two characters"
cp -r "$tree/subject" "$tree/stop"
rm -rf "$tree/stop/.git"
git -C "$tree/stop" init -q && git -C "$tree/stop" add -A &&
  git -C "$tree/stop" -c user.name=t -c user.email=t@t commit -q -m "Says what changed and ends in a full stop."
if out=$("$check" "$tree/stop" 2>&1) || ! grep -q "== a commit subject ending in a full stop" <<<"$out" ||
  [ "$(grep -c '^== ' <<<"$out")" != 1 ]; then
  echo "a commit subject ending in a full stop went unnoticed, or came with other rules:"
  echo "$out"
  status=1
fi
if out=$("$check" "$tree/subject" 2>&1) || ! grep -q "== a commit subject over 72 characters" <<<"$out" ||
  [ "$(grep -c '^== ' <<<"$out")" != 1 ]; then
  echo "a commit subject over 72 characters went unnoticed, or came with other rules:"
  echo "$out"
  status=1
fi
out=$("$check" "$tree/bad" 2>&1) && { echo "a tree that breaks every rule passed"; status=1; }
for rule in "includes not spelled from the top" "platform/ includes a layer above it" "bare encoding numbers" \
  "a second definition of a media constant" "a bare upstream request code" "a hand-written reference count" \
  "SQLite used outside its wrapper" "a trace place typed by hand" "a second trace API" "a rename of our own" \
  "a component including another component's folder" "a test starting a program of its own" \
  "a dialog bypassing gui::Dialog" "a literal colour in window code" "a trace prefix typed by hand" \
  "a scenario clicking at a screen point typed as numbers" "a test starting Python by a name of its own" \
  "a second PumpUntil" "an environment variable set by hand in a test" \
  "a camera family compared as a bare number" "a font made by hand" \
  "a program reaching into the layout component's storage" \
  "a fixed sleep in a scenario without a comment" "a test making a folder with mkdtemp" \
  "a scenario switching the stall watch off" "a text id passed as a bare number" \
  "Base.h included outside the layout component's own files" \
  "a configuration page id written as a number" "a configuration page made outside the page registry" \
  "a configuration page without a model" "a program page registered without its model's check" \
  "the control kit including a window or a service"; do
  if ! grep -q "== $rule" <<<"$out"; then
    echo "not found: $rule"
    status=1
  fi
done
# Each planted line of the newer rules is named, not just one of them.
for planted in Com/x/tests/x_test.cpp:{1,2,3,4,5,6} tests/e2e/python.sh:{1,2} tests/support/test_support.cpp:3 Com/Layout/kelGuiLayoutBasic/x/Ask.cpp:{1,2,3} \
  Com/Layout/kelGuiLayoutBasic/x/Paint.cpp:{1,2,3,4} Com/x/traces.cpp:{1,2} tests/e2e/coordinates.sh:{1,2,3} \
  Com/x/tests/y_test.cpp:{1,2,3} Com/x/family.cpp:{1,2,3} \
  Com/Layout/kelGuiLayoutBasic/x/Font.cpp:{1,2,3} appserver/Listener.cpp:1 host/main.cpp:1 tools/mtrelo/watchdog.cpp:1 \
  tests/e2e/sleeps.sh:{1,2,4,6} Com/x/tests/y_test.cpp:4 Com/x/texts.cpp:{1,2} \
  Com/Layout/kelGuiLayoutBasic/config/Page.cpp:1 Com/Layout/kelGuiLayoutBasic/core/windows/MainDlg.h:1 \
  Com/Layout/kelGuiLayoutBasic/live/LiveView.cpp:1 \
  Com/Layout/kelGuiLayoutBasic/config/Pages.cpp:{1,2,3} Com/Layout/kelGuiLayoutBasic/config/ModelPages.h:3 \
  Com/Layout/kelGuiLayoutBasic/config/ProgramPages.cpp:1 Com/Layout/kelGuiLayoutBasic/core/kit/Knob.cpp:{2,3}; do
  if ! grep -q "^$planted:" <<<"$out"; then
    echo "not found: the planted $planted"
    status=1
  fi
done
[ $status -eq 0 ] || echo "$out"
exit $status
