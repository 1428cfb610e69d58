// The open and save file picker of the settings pages, the e-map editor and the
// playback window, and the folder picker of the settings pages.
//
//   std::u16string path = u"/home/op/Pictures/CH01-20260329-101500.jpg";
//   if (BrowseForFile(owner, path, {{"JPEG Files", "*.jpg"}}, true)) save(path);
//
// The part of the path after the last '/' is the proposed file name and the part
// before it the starting folder (a bare name starts in the picker's default
// folder). Open mode asks for an existing file. The picker runs through
// gui::ExecDialog, so tests answer it; on success the chosen full path replaces
// `path` and the answer is 1, on cancel `path` is kept and the answer is 0.
#pragma once
#include <QString>
#include <string>
#include <utility>
#include <vector>

class QWidget;
class QFileDialog;

namespace playback {

using FileFilter = std::pair<QString, QString>;  // name, pattern ("*.jpg")

int BrowseForFile(QWidget* owner, std::u16string& path, const std::vector<FileFilter>& filters, bool save);
// The folder picker: starts in `folder` (when it exists); 1 and the chosen folder's full path
// in `folder`, or 0 and `folder` kept.
int BrowseForFolder(QWidget* owner, std::u16string& folder);

}  // namespace playback
