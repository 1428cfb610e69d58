// The question a new recording folder asks before it is taken: the program restarts into the
// new folder, and Playback then shows only the recordings of the folder in use, so the operator
// is told where the recordings made so far stay, and what the new folder already holds (an
// archive's recordings, or files this program did not make, named as such).
//
//   FolderContents c = folder_question::Inspect(u"/mnt/disk2/Record");   // on a worker
//   QString q = folder_question::Question(u"/home/op/CorvaneTrelo/Record", u"/mnt/disk2/Record", c);
//   if (gui::ShowMessageBox(owner, q, caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) ...
#pragma once
#include <QString>

#include <string>
#include <string_view>

// What a folder holds, as far as recording into it goes.
struct FolderContents {
  bool readable = true;        // its entries could be listed (a missing folder is empty)
  bool recordings = false;     // an archive's index is there: recordings were made into it before
  int foreign = 0;             // entries the archive did not make, counted up to kCountBound
  std::u16string firstForeign; // the first of them met, to name
  bool operator==(const FolderContents&) const = default;
};

namespace folder_question {

// The listing stops here: a folder of many files is named as foreign long before.
inline constexpr int kCountBound = 1000;

// A name the archive gives to what it keeps at the top of its folder (`folder`: the entry is a
// folder): its indexes and size files, its backup folder and its week folders (named by their
// start in microseconds).
bool ArchiveTopEntry(std::string_view name, bool folder);
// A name the archive gives inside a week folder: its clips and their unfinished copies.
bool ArchiveWeekEntry(std::string_view name);

// Lists the folder and its week folders (not deeper), at most kCountBound foreign entries and a
// bounded number of entries in all. Blocks on the disk: a worker's call.
FolderContents Inspect(const std::u16string& folder);

// The question, in the language in use: where the recordings go from now on and where those
// made so far stay, what the new folder holds, and whether to change.
QString Question(const std::u16string& from, const std::u16string& to, const FolderContents& contents);

}  // namespace folder_question
