#include "Com/Layout/kelGuiLayoutBasic/campages/ServerPages.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "Com/Layout/kelGuiLayoutBasic/core/kit/Subclass.h"
#include "platform/gui/digits_validator.h"
#include "res/text_ids.h"

using namespace campages;

namespace {
QLineEdit* MakeEdit(QWidget* parent, int id, int maxLength = 127) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(DlgItemName(id));
  e->setMaxLength(maxLength);
  e->setMinimumWidth(300);
  return e;
}

QLineEdit* DigitsEdit(QWidget* parent, int id, int digits) {
  QLineEdit* e = MakeEdit(parent, id, digits);
  e->setMinimumWidth(120);
  e->setValidator(new gui::DigitsValidator(digits, e));
  return e;
}

// The address field: digits and dots, four parts at most.
QLineEdit* AddressEdit(QWidget* parent, int id) {
  QLineEdit* e = MakeEdit(parent, id, 15);
  e->setMinimumWidth(200);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(R"([0-9]{0,3}(\.[0-9]{0,3}){0,3})"), e));
  return e;
}

QLineEdit* PasswordEdit(QWidget* parent, int id) {
  QLineEdit* e = MakeEdit(parent, id);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

QLabel* Hint(QWidget* parent, uint32_t text) {
  QLabel* l = MakeLabel(parent, 0, text);
  l->setObjectName(QString());
  l->setWordWrap(true);
  l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

// The field's text as the model has it; the cursor stays where it is when nothing changed.
void ShowText(QLineEdit* edit, const std::u16string& text) {
  const QString t = QString::fromStdU16String(text);
  if (edit->text() != t) edit->setText(t);
}

void Edits(QLineEdit* edit, std::u16string* field) {
  QObject::connect(edit, &QLineEdit::textEdited, edit, [field](const QString& t) { *field = t.toStdU16String(); });
}

// An empty password field says whether the camera keeps one.
void ShowPassword(QLineEdit* edit, const std::u16string& typed, bool kept) {
  ShowText(edit, typed);
  edit->setPlaceholderText(kept ? QStr(txt::kCamPasswordKept) : QString());
}

void Focus(ServerPageModel& model, std::initializer_list<std::pair<ServerPageModel::Field, QLineEdit*>> fields) {
  const ServerPageModel::Field wanted = model.TakeFocus();
  for (const auto& [field, edit] : fields)
    if (field == wanted) edit->setFocus();
}

// The page's buttons at its foot: Test on the left, Apply on the right, Cancel hidden.
void Buttons(QWidget* page, QVBoxLayout* layout, QPushButton** test, QPushButton** apply, int testId, int applyId,
             int cancelId) {
  *test = MakeButton(page, testId, txt::kCamTest);
  *apply = AddApplyRow(page, layout, applyId, cancelId, *test);
}

QVBoxLayout* PageLayout(QWidget* page) {
  QVBoxLayout* l = MakePageLayout(page);
  l->setSpacing(12);
  return l;
}

QGridLayout* FormGrid(QGroupBox* box) {
  auto* g = new QGridLayout(box);
  g->setColumnStretch(2, 1);
  g->setVerticalSpacing(10);
  g->setHorizontalSpacing(12);
  return g;
}
}  // namespace

// ---------------------------------------------------------------- e-mail

CpEventServer_EMail::CpEventServer_EMail(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host) {
  ListenToModel();
  QVBoxLayout* page = PageLayout(this);
  QGroupBox* box = MakeGroup(this, 0, txt::kMenuEmail);
  QGridLayout* g = FormGrid(box);

  provider_ = MakeCombo(box, kProvider);
  for (const QString& p : QStr(txt::kCamMailProviders).split(';')) provider_->addItem(p);
  security_ = MakeCombo(box, kSecurity);
  for (const QString& s : QStr(txt::kCamMailSecurityChoices).split(';')) security_->addItem(s);
  server_ = MakeEdit(box, kServer, 255);
  port_ = DigitsEdit(box, kPort, 5);
  account_ = MakeEdit(box, kAccount);
  account_->setPlaceholderText(QStr(txt::kCamMailAddressHint));
  password_ = PasswordEdit(box, kPassword);
  from_ = MakeEdit(box, kFrom);
  from_->setPlaceholderText(QStr(txt::kCamMailAddressHint));
  to_ = MakeEdit(box, kTo, 255);
  to_->setPlaceholderText(QStr(txt::kCamMailRecipientsHint));
  subject_ = MakeEdit(box, kSubject);

  int row = 0;
  auto add = [&](int labelId, uint32_t text, QWidget* field) {
    g->addWidget(MakeLabel(box, labelId, text), row, 0);
    g->addWidget(field, row, 1, Qt::AlignLeft);
    ++row;
  };
  add(390, txt::kCamMailProvider, provider_);
  add(391, txt::kCamMailSecurity, security_);
  add(392, txt::kCamSmtpServer, server_);
  add(393, txt::kPort, port_);
  add(394, txt::kAccount, account_);
  add(395, txt::kPassword, password_);
  add(396, txt::kCamMailFrom, from_);
  add(397, txt::kCamMailTo, to_);
  g->addWidget(Hint(box, txt::kCamMailRecipientsNote), row++, 1, 1, 2);
  add(398, txt::kCamMailSubject, subject_);
  page->addWidget(box);
  page->addWidget(Hint(this, txt::kCamMailReferHint));
  QPushButton *test = nullptr, *apply = nullptr;
  Buttons(this, page, &test, &apply, kTest, kApply, kCancel);

  connect(provider_, &QComboBox::activated, this, [this](int i) { model_.ChooseProvider(i); });
  connect(security_, &QComboBox::activated, this, [this](int i) { model_.security = i; });
  Edits(server_, &model_.server);
  Edits(port_, &model_.port);
  Edits(account_, &model_.account);
  Edits(password_, &model_.password);
  Edits(from_, &model_.sender);
  Edits(to_, &model_.recipient);
  Edits(subject_, &model_.subject);
  connect(test, &QPushButton::clicked, this, [this] { model_.Test(); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });
}

void CpEventServer_EMail::Refresh() {
  const EmailModel& m = model_;
  provider_->setCurrentIndex(m.provider);
  security_->setCurrentIndex(m.security);
  ShowText(server_, m.server);
  ShowText(port_, m.port);
  ShowText(account_, m.account);
  ShowPassword(password_, m.password, m.passwordKept);
  ShowText(from_, m.sender);
  ShowText(to_, m.recipient);
  ShowText(subject_, m.subject);
  Focus(model_, {{ServerPageModel::kServerField, server_},
                 {ServerPageModel::kPortField, port_},
                 {ServerPageModel::kAccountField, account_},
                 {ServerPageModel::kPasswordField, password_},
                 {ServerPageModel::kSenderField, from_},
                 {ServerPageModel::kRecipientField, to_},
                 {ServerPageModel::kSubjectField, subject_}});
}

// ---------------------------------------------------------------- FTP

CpEventServer_FTP::CpEventServer_FTP(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host) {
  ListenToModel();
  QVBoxLayout* page = PageLayout(this);
  QGroupBox* box = MakeGroup(this, 0, txt::kMenuFtp);
  QGridLayout* g = FormGrid(box);
  server_ = AddressEdit(box, kServer);
  port_ = DigitsEdit(box, kPort, 5);
  user_ = MakeEdit(box, kUser);
  password_ = PasswordEdit(box, kPassword);
  path_ = MakeEdit(box, kPath, 255);
  int row = 0;
  auto add = [&](int labelId, uint32_t text, QWidget* field, uint32_t hint = 0) {
    g->addWidget(MakeLabel(box, labelId, text), row, 0);
    g->addWidget(field, row, 1, Qt::AlignLeft);
    if (hint) g->addWidget(Hint(box, hint), row, 2);
    ++row;
  };
  add(426, txt::kCamFtpServerIp, server_, txt::kCamIpHint);
  add(393, txt::kPort, port_);
  add(422, txt::kUsername, user_);
  add(395, txt::kPassword, password_);
  add(424, txt::kCamFtpPath, path_);
  g->addWidget(Hint(box, txt::kCamSubfolderHint), row++, 1, 1, 2);
  page->addWidget(box);
  QPushButton *test = nullptr, *apply = nullptr;
  Buttons(this, page, &test, &apply, kTest, kApply, kCancel);

  Edits(server_, &model_.server);
  Edits(port_, &model_.port);
  Edits(user_, &model_.user);
  Edits(password_, &model_.password);
  Edits(path_, &model_.folder);
  connect(test, &QPushButton::clicked, this, [this] { model_.Test(); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });
}

void CpEventServer_FTP::Refresh() {
  const FtpModel& m = model_;
  ShowText(server_, m.server);
  ShowText(port_, m.port);
  ShowText(user_, m.user);
  ShowPassword(password_, m.password, m.passwordKept);
  ShowText(path_, m.folder);
  Focus(model_, {{ServerPageModel::kServerField, server_},
                 {ServerPageModel::kPortField, port_},
                 {ServerPageModel::kAccountField, user_},
                 {ServerPageModel::kPasswordField, password_},
                 {ServerPageModel::kPathField, path_}});
}

// ---------------------------------------------------------------- network storage

CpEventServer_Storage::CpEventServer_Storage(CameraPageHost& host, QWidget* parent)
    : CameraPageView(model_, parent), model_(host) {
  ListenToModel();
  QVBoxLayout* page = PageLayout(this);
  QGroupBox* box = MakeGroup(this, kGroup, txt::kCamStorageSettings);
  QGridLayout* g = FormGrid(box);

  QWidget* statusRow = MakeStatusRow(box, kEnable, kDisable, status_);
  g->addWidget(MakeLabel(box, 436, txt::kCamStatus), 0, 0);
  g->addWidget(statusRow, 0, 1, 1, 2);

  protocol_ = MakeCombo(box, kProtocol);
  protocol_->setMinimumWidth(260);
  for (const QString& p : QStr(txt::kCamStorageProtocols).split(';')) protocol_->addItem(p);
  server_ = AddressEdit(box, kServer);
  path_ = MakeEdit(box, kPath, 255);
  user_ = MakeEdit(box, kUser);
  password_ = PasswordEdit(box, kPassword);
  folderSize_ = DigitsEdit(box, kFolderSize, 9);
  overwrite_ = MakeCheck(box, kOverwrite, txt::kCamOverwrite);
  QLabel* storageSize = MakeLabel(box, kStorageSize, 0);
  storageSize->setText("---");

  int row = 1;
  // A row of the settings: its label, its field and what is said after it. Rows of the
  // account are SAMBA's only.
  auto add = [&](int labelId, uint32_t text, QWidget* field, QWidget* after, std::vector<QWidget*>* rows) {
    QLabel* label = MakeLabel(box, labelId, text);
    g->addWidget(label, row, 0);
    g->addWidget(field, row, 1, Qt::AlignLeft);
    rows->insert(rows->end(), {label, field});
    if (after) {
      g->addWidget(after, row, 2);
      rows->push_back(after);
    }
    ++row;
  };
  add(437, txt::kCamProtocol, protocol_, nullptr, &settingsRows_);
  add(438, txt::kCamServer, server_, Hint(box, txt::kCamIpHint), &settingsRows_);
  add(439, txt::kCamPath, path_, nullptr, &settingsRows_);
  QLabel* pathHint = Hint(box, txt::kCamSubfolderHint);
  pathHint->setObjectName(DlgItemName(440));
  g->addWidget(pathHint, row++, 1, 1, 2);
  settingsRows_.push_back(pathHint);
  add(441, txt::kUsername, user_, nullptr, &accountRows_);
  add(442, txt::kPassword, password_, nullptr, &accountRows_);
  add(443, txt::kCamStorageSize, storageSize, nullptr, &settingsRows_);
  QLabel* sizeHint = Hint(box, txt::kCamFolderSizeHint);
  sizeHint->setObjectName(DlgItemName(446));
  add(445, txt::kCamFolderSize, folderSize_, sizeHint, &settingsRows_);
  g->addWidget(overwrite_, row++, 1, 1, 2);
  settingsRows_.push_back(overwrite_);
  page->addWidget(box);
  QPushButton* apply = nullptr;
  Buttons(this, page, &test_, &apply, kTest, kApply, kCancel);

  connect(status_[0], &QRadioButton::clicked, this, [this] { model_.SetEnabled(true); });
  connect(status_[1], &QRadioButton::clicked, this, [this] { model_.SetEnabled(false); });
  connect(protocol_, &QComboBox::activated, this, [this](int i) { model_.SetProtocol(i); });
  Edits(server_, &model_.server);
  Edits(path_, &model_.path);
  Edits(user_, &model_.user);
  Edits(password_, &model_.password);
  Edits(folderSize_, &model_.folderSize);
  connect(overwrite_, &QCheckBox::clicked, this, [this](bool on) { model_.overwrite = on; });
  connect(test_, &QPushButton::clicked, this, [this] { model_.Test(); });
  connect(apply, &QPushButton::clicked, this, [this] { model_.Apply(); });
}

void CpEventServer_Storage::Refresh() {
  const StorageModel& m = model_;
  status_[m.enabled ? 0 : 1]->setChecked(true);
  protocol_->setCurrentIndex(m.protocol);
  ShowText(server_, m.server);
  ShowText(path_, m.path);
  ShowText(user_, m.user);
  ShowPassword(password_, m.password, m.passwordKept);
  ShowText(folderSize_, m.folderSize);
  overwrite_->setChecked(m.overwrite);
  for (QWidget* w : settingsRows_) w->setVisible(m.ShowsSettings());
  for (QWidget* w : accountRows_) w->setVisible(m.ShowsAccount());
  test_->setVisible(m.ShowsAccount());
  Focus(model_, {{ServerPageModel::kServerField, server_},
                 {ServerPageModel::kPathField, path_},
                 {ServerPageModel::kAccountField, user_},
                 {ServerPageModel::kPasswordField, password_},
                 {ServerPageModel::kFolderSizeField, folderSize_}});
}
