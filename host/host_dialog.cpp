/*
 * Opens the window that components draw in, starts the container named by the project file and
 * shuts both down. StartContainer reads the project, derives the working folder from it, has
 * CreateContainer initialise the matching class with the child's window handle, and then loads the
 * project into it. A failed step goes through Fail, which sets the exit code that EndInOrder later
 * passes on. Closing the window and outside requests to end meet in EndInOrder, which acts once.
 */
#include "host/host_dialog.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/jsonmgr/JsonProjInfoMgr.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/string_table.h"
#include "platform/gui/text.h"
#include "platform/win/trace.h"
#include "platform/win/window.h"
#include "common/spine/MsgIds.h"

// The host's message texts are module "trelo" of the text catalogue (res/strings.tsv).
constexpr const char* kStringModule = "trelo";

namespace host {

namespace {


constexpr char16_t kContainerService[] = u"contain.trelo...1";

// Frees a BSTR when it goes out of scope.
struct Bstr {
  BSTR s;
  explicit Bstr(const std::u16string& text) : s(SysAllocStringLen(text.data(), UINT(text.size()))) {}
  ~Bstr() { SysFreeString(s); }
  // A copy would free the same string twice.
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

// A folder that already exists counts as made. mkdir creates one level only, so callers make the
// parents first.
bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

}  // namespace

// TRELO_HOME is used as it stands, without the names. Otherwise, with HOME=/home/u, company A and
// project B, the result is /home/u/.local/share/A/B. A relative XDG_DATA_HOME is ignored in favour
// of HOME.
std::string MakeWorkingPath(const std::string& company, const std::string& project) {
  if (const char* home = std::getenv("TRELO_HOME"); home && *home) return MakeFolder(home) ? home : "";
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* user_home = std::getenv("HOME"); user_home && *user_home) {
    base = std::string(user_home) + "/.local";
    // The result is not needed here: without this folder, making the base below fails and gives
    // the empty answer.
    MakeFolder(base);
    base += "/share";
  } else {
    return "";
  }
  // Names from the project file are folder names, never paths.
  for (const std::string* part : {&company, &project})
    if (part->empty() || *part == "." || *part == ".." || part->find('/') != std::string::npos) return "";
  if (!MakeFolder(base)) return "";
  std::string folder = base + "/" + company;
  if (!MakeFolder(folder)) return "";
  folder += "/" + project;
  return MakeFolder(folder) ? folder : "";
}

HostDialog::HostDialog(QString program, QString project_file)
    : program_(std::move(program)), project_file_(std::move(project_file)) {
  setObjectName("dlg102");
  setWindowTitle("Corvane Trelo");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_OpaquePaintEvent);
  child_ = new QWidget(this);
  child_->setObjectName("ctl1003");
  child_handle_ = win::CreateObjectWindow(child_, [](MSG&) -> LRESULT { return 0; });
  host_value_ = static_cast<int64_t>(reinterpret_cast<intptr_t>(child_handle_));
}

// The components go before the window whose handle they were given. container_ refers to one of
// the managers in hosted_, so it has to be released too.
HostDialog::~HostDialog() {
  for (auto& entry : hosted_) {
    entry.manager.reset();
    entry.filter.reset();
  }
  container_.reset();
  if (child_handle_) DestroyWindow(child_handle_);
}

// The message box blocks until it is answered. The exit is then queued, so the caller can return
// before the event loop ends.
void HostDialog::Fail(uint32_t string_id) {
  gui::ShowMessageBox(this, gui::LoadString(string_id, kStringModule), windowTitle(), MB_OK | MB_ICONERROR);
  exit_code_ = 1;
  // Nothing can run without the container: end rather than leave an empty window.
  QTimer::singleShot(0, qApp, [] { QApplication::exit(1); });
}

bool HostDialog::StartContainer() {
  // A repeated call creates nothing and only tells whether a container was found.
  if (started_) return static_cast<bool>(container_);
  started_ = true;

  FillScreen();

  const std::u16string location = u"[n]" + program_.toStdU16String();

  CJsonProjInfoMgr project;
  const std::u16string project_path = project_file_.toStdU16String();
  if (project.LoadFileChecked(project_path.c_str(), true) != 0) {
    TRELO_TRACE(trace::kError, "cannot read the project file %s", project_file_.toUtf8().constData());
    Fail(130);
    return false;
  }
  // A missing field becomes an empty string. MakeWorkingPath refuses an empty name unless
  // TRELO_HOME is set, so such a project ends in message 134.
  auto field = [&](int index) {
    const char16_t* v = project.GetField(index);
    return v ? std::u16string(v) : std::u16string();
  };
  const std::string working =
      MakeWorkingPath(text::Utf16ToUtf8(field(CJsonProjInfoMgr::kCompanyName)),
                      text::Utf16ToUtf8(field(CJsonProjInfoMgr::kProjName)));
  if (working.empty()) {
    Fail(134);
    return false;
  }
  auto clsid = GuidFromString(text::Utf16ToUtf8(field(CJsonProjInfoMgr::kDefaultContainer)));
  if (!clsid || !CreateContainer(*clsid, text::Utf8ToUtf16(working))) {
    Fail(135);
    return false;
  }

  // Both strings must outlive the call below, which gets pointers to them; they are freed when the
  // function returns.
  Bstr source(project_path), where(location);
  int64_t result = 0;
  HRESULT hr = container_->LoadProject(&source.s, &where.s, 1, &result);
  if (hr != S_OK) {
    TRELO_TRACE(trace::kError, "the project did not load (%d)", hr);
    Fail(130);
    return false;
  }
  return true;
}

// Works in two passes: the listed classes equal to clsid are created and initialised, then the
// first one that answers 0 for the container service becomes container_. An entry that fails a
// step is dropped, and its pointers are released with it.
bool HostDialog::CreateContainer(const GUID& clsid, const std::u16string& working_path) {
  std::vector<CLSID> classes;
  if (FAILED(ListClassesOfCategory(CATID_ContainerComponents, &classes))) return false;
  for (const CLSID& c : classes) {
    if (c != clsid) continue;
    HostedComponent entry;
    if (FAILED(CoCreateInstance(c, nullptr, CLSCTX_INPROC_SERVER, IID_IkaFilterMgr, entry.manager.put_void())))
      continue;
    if (FAILED(entry.manager->QueryInterface(IID_IkaFilter, entry.filter.put_void()))) continue;
    Bstr path(working_path);
    int64_t out = 0;
    HRESULT hr = entry.filter->Initialize(host_value_, &path.s, entry.manager.get(), &out);
    // Success takes both S_OK and a zero in out; either one alone is not enough.
    if (hr != S_OK || out != 0) {
      TRELO_TRACE(trace::kWarn, "container %s did not initialise (%d)", GuidToString(c).c_str(), hr);
      continue;
    }
    hosted_.push_back(std::move(entry));
  }
  for (auto& entry : hosted_) {
    Bstr service(kContainerService);
    if (entry.manager->HasService(&service.s, 0, 0, 0) == 0) {
      container_ = entry.manager;
      return true;
    }
  }
  return false;
}

void HostDialog::FillScreen() {
  // The fixed size serves only when Qt knows no screen for the window.
  const QRect area = screen() ? screen()->geometry() : QRect(0, 0, 1920, 1080);
  setGeometry(area);
  // The child's position is relative to the dialog: on a screen starting at x=1920 the dialog
  // moves there, while the child stays at 0,0.
  child_->setGeometry(0, 0, area.width(), area.height());
}

void HostDialog::ShowOnWholeScreen() {
  FillScreen();
  showFullScreen();
}

void HostDialog::BringToFront() {
  TRELO_TRACE(trace::kInfo, "another instance asked for the window");
  showFullScreen();
  raise();
  activateWindow();
}

void HostDialog::EndInOrder() {
  if (ending_) return;
  // Set before the broadcast, so that a close or a signal arriving while the components unload
  // does not start it again.
  ending_ = true;
  if (container_) {
    // The layout component ends the process in answer; if it does not, we end here.
    container_->Broadcast(kMsgUnload, 0, 0, 0, 0);
  }
  // The code is 0, or 1 once Fail has run.
  QApplication::exit(exit_code_);
}

void HostDialog::closeEvent(QCloseEvent* event) {
  EndInOrder();
  event->accept();
}

void HostDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      // Swallowed here, so QDialog neither presses a default button nor rejects the dialog; other
      // keys keep its handling.
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace host
