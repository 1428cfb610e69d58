#include "Com/Layout/kelGuiLayoutBasic/playback/BrowseForFile.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/gui/dialogs.h"
#include "platform/gui/theme.h"

namespace playback {

int BrowseForFile(QWidget* owner, std::u16string& path, const std::vector<FileFilter>& filters, bool save) {
  const QString given = QString::fromStdU16String(path);
  const int slash = given.lastIndexOf('/');
  const QString folder = slash >= 0 ? given.left(slash) : QString();
  const QString name = slash >= 0 ? given.mid(slash + 1) : given;

  QFileDialog dialog(owner);
  dialog.setObjectName("fileDialog");
  // The client's dark look, whatever the application's palette.
  dialog.setPalette(gui::ClientPalette());
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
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
  QFileDialog dialog(owner);
  dialog.setObjectName("folderDialog");
  dialog.setPalette(gui::ClientPalette());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (!folder.empty()) dialog.setDirectory(QString::fromStdU16String(folder));
  if (gui::ExecDialog(&dialog) != QDialog::Accepted) return 0;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return 0;
  folder = chosen.front().toStdU16String();
  return 1;
}

}  // namespace playback
