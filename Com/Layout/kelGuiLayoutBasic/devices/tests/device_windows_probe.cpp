// Shows one of the camera windows with sample data so a person (or a scenario under Xvfb) can
// look at it: device-windows-probe --window list|group|group-edit|camera|details --lang en|zh_CN|zh_TW.
// The camera dialog takes --camera HOST (a camera, or the simulator, answering with admin/admin
// on port 80) and asks it for its settings; --pass-phrase sets the body pass phrase first. The
// details window shows a camera with events, motion and audio detection and a microphone; with
// --camera HOST it sends that camera a request and shows the wait.
// Prints "ready" once it is on screen and runs until closed.
#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstring>

#include "Com/Layout/kelGuiLayoutBasic/camapi/CamCrypto.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/CameraDetails.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceGroupDlg.h"
#include "Com/Layout/kelGuiLayoutBasic/devices/DeviceListDlg.h"
#include "platform/gui/string_table.h"
#include "platform/gui/style.h"
#include "platform/gui/text.h"

namespace {
class Sample : public CkaDevSearchBase {
 public:
  void Add(const char16_t* udn, const char16_t* name, const char16_t* model, const char16_t* host, int port,
           int known) {
    FoundDeviceRecord r;
    text::CopyToField(r.udn, udn);
    text::CopyToField(r.friendlyName, name);
    text::CopyToField(r.modelName, model);
    text::CopyToField(r.host, host);
    text::CopyToField(r.description, u"Corvane IP camera, 2 MP, day and night");
    r.port = port;
    r.known = known;
    AddOrUpdate(r);
  }
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  gui::ApplyClientDefaults(app);
  const char* window = "list";
  const char* camera = nullptr;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "--window")) window = argv[i + 1];
    if (!std::strcmp(argv[i], "--camera")) camera = argv[i + 1];
    if (!std::strcmp(argv[i], "--pass-phrase")) camapi::SetBodyPassPhrase(argv[i + 1]);
    if (!std::strcmp(argv[i], "--lang")) {
      const char* l = argv[i + 1];
      gui::SetLanguage(!std::strcmp(l, "zh_CN")   ? gui::Language::SimplifiedChinese
                       : !std::strcmp(l, "zh_TW") ? gui::Language::TraditionalChinese
                                                  : gui::Language::English);
    }
  }
  Sample found;
  found.Add(u"uuid:1", u"Front door", u"CV-2100", u"192.168.1.20", 80, 1);
  found.Add(u"uuid:2", u"Parking lot east", u"CV-3200", u"192.168.1.104", 8080, 0);
  found.Add(u"uuid:3", u"Warehouse", u"CV-2100", u"192.168.1.9", 80, 0);
  found.Add(u"uuid:4", u"Lobby", u"CV-F360", u"10.0.0.31", 80, 0);
  QString name = "Ground floor";
  std::unique_ptr<QDialog> dialog;
  DeviceRow row;
  CameraDialogContext context;
  context.search = &found;
  if (!std::strcmp(window, "details")) {
    static QWidget mainWindow;
    mainWindow.setGeometry(0, 0, 1200, 760);
    mainWindow.show();
    static CCameraSetting_GM settings;
    settings.rec.info.eventControl = 1;
    settings.rec.info.mic = 1;
    settings.rec.eventCaps.md = 1;
    settings.rec.eventCaps.ad = 1;
    text::CopyToField(row.sIp, camera ? text::Utf8ToUtf16(camera) : std::u16string(u"192.168.1.20"));
    text::CopyToField(row.sPort, u"80");
    text::CopyToField(row.sLoginAcct, u"admin");
    text::CopyToField(row.sLoginPwd, u"admin");
    row.iIndHttpApiType = 2;
    auto* d = new CdCameraDetails(CameraDetailsContext{});
    dialog.reset(d);
    d->Initialize(&mainWindow);
    d->ShowForCamera(&mainWindow, true, &settings, &row, CdCameraDetails::kVideo);
    if (camera)
      d->Ask([](CameraHttpApiFacade& f, const CameraLogin& c) { return SendCameraJson(f, c, u"/json/GetCameraSettings", nullptr); },
             [](HRESULT) {});
    if (!QTest::qWaitForWindowExposed(dialog.get())) return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
  } else if (!std::strcmp(window, "camera")) {
    auto* d = new CdDevice(nullptr, context, CameraDialogOwner{}, &row, -1);
    dialog.reset(d);
    if (camera) {
      d->Edit(CdDevice::kName)->setText("Front door");
      d->Edit(CdDevice::kIp)->setText(camera);
      d->Edit(CdDevice::kUser)->setText("admin");
      d->Edit(CdDevice::kPassword)->setText("admin");
      d->GetCameraSettings();
    } else {
      d->Save();  // the notice that asks for the camera's settings first
    }
  } else if (!std::strcmp(window, "list")) {
    auto* d = new CdDeviceList(&found, nullptr, nullptr);
    dialog.reset(d);
    d->Strip()->ShowStringId(10021, 0, 1000);
  } else {
    auto* d = new CdDeviceGroup(nullptr, &name, !std::strcmp(window, "group-edit") ? 0 : -1, nullptr);
    dialog.reset(d);
    d->Strip()->ShowStringId(10006, 0, 1000);
  }
  dialog->move(40, 40);
  dialog->show();
  if (!QTest::qWaitForWindowExposed(dialog.get())) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
