#include "Com/Layout/kelGuiLayoutBasic/playback/BrowseForFile.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QStringList>

#include "platform/gui/dialogs.h"
#include "platform/gui/theme.h"

namespace playback {

namespace {

// Qt's own provider names a file's type by reading its first bytes, on the GUI thread, as
// the picker's list and completer fill: a file that never answers a read (/proc/kmsg, a
// FIFO, a dead network share) froze the whole client as soon as its folder was typed.
// Types come from the name only, and icons from the kind of entry.
class NameOnlyIcons final : public QFileIconProvider {
 public:
  QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return QFileIconProvider::type(info);
    return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
  }
};

// What both pickers share: the client's look (whatever the application's palette), Qt's
// own widgets, and a file model that never reads a file on the GUI thread.
void Prepare(QFileDialog& dialog, const char* name, NameOnlyIcons* icons) {
  dialog.setObjectName(name);
  dialog.setPalette(gui::ClientPalette());
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons, true);
  dialog.setIconProvider(icons);
}

}  // namespace

int BrowseForFile(QWidget* owner, std::u16string& path, const std::vector<FileFilter>& filters, bool save) {
  const QString given = QString::fromStdU16String(path);
  const int slash = given.lastIndexOf('/');
  const QString folder = slash >= 0 ? given.left(slash) : QString();
  const QString name = slash >= 0 ? given.mid(slash + 1) : given;

  NameOnlyIcons icons;  // outlives the dialog, which does not own it
  QFileDialog dialog(owner);
  Prepare(dialog, "fileDialog", &icons);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!folder.isEmpty()) dialog.setDirectory(folder);
  if (!name.isEmpty()) dialog.selectFile(name);
  QStringList list;
  for (const auto& [label, pattern] : filters) list << QString("%1 (%2)").arg(label, pattern);
  if (!list.isEmpty()) {
    dialog.setNameFilters(list);
    dialog.selectNameFilter(list.front());
  }
  if (gui::ExecDialog(&dialog) != QDialog::Accepted) return 0;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return 0;
  path = chosen.front().toStdU16String();
  return 1;
}

int BrowseForFolder(QWidget* owner, std::u16string& folder) {
  NameOnlyIcons icons;  // outlives the dialog, which does not own it
  QFileDialog dialog(owner);
  Prepare(dialog, "folderDialog", &icons);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (!folder.empty()) dialog.setDirectory(QString::fromStdU16String(folder));
  if (gui::ExecDialog(&dialog) != QDialog::Accepted) return 0;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return 0;
  folder = chosen.front().toStdU16String();
  return 1;
}

}  // namespace playback
