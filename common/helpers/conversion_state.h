// Where a conversion of an old recording index stands. The converter (TreloDbConverter) keeps the
// step it runs next in the registry and works on files in the recording folder; the layout
// component asks whether to start it, and the recording archive asks whether clip files it
// finds still belong to the old index (the converter moves them into week folders).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace helpers {

// HKEY_CURRENT_USER\<kConverterKeyPath>, DWORD <kValueConvertStep>: the step to run next, 0..3.
inline constexpr const char* kConverterKeyPath = "SOFTWARE\\Trelo\\TreloDbConverter";
inline constexpr const char* kValueConvertStep = "DbConvertCurStep";

// Files in the recording folder.
inline constexpr const char* kOldIndexName = "master.db";            // the index of older versions
inline constexpr const char* kTempIndexName = "masterTemp.db";       // the converter's working copy
inline constexpr const char* kConvertedIndexName = "masterConverted.db";  // finished, waiting to be merged
inline constexpr const char* kIndexName = "master2.db";              // the current index
inline constexpr const char* kBackupFolderName = "backup";           // holds the old index once taken

// A name the archive or the converter gives to what it keeps at the top of a recording folder:
// the indexes (their journals too), the size files and their copies being written, the old
// index's backup folder. The week folders, named by their start, are not among them.
inline bool IsArchiveFileName(std::string_view name) {
  for (std::string_view own : {kIndexName, kOldIndexName, kTempIndexName, kConvertedIndexName})
    for (std::string_view suffix : {"", "-journal", "-wal", "-shm"})
      if (name.size() == own.size() + suffix.size() && name.substr(0, own.size()) == own &&
          name.substr(own.size()) == suffix)
        return true;
  for (std::string_view own : {"rec_size", "max_size", "rec_size.tmp", "max_size.tmp", kBackupFolderName})
    if (name == own) return true;
  return false;
}

// The stored step; 0 when absent or not a DWORD. Values above 3 are returned as they are.
uint32_t ReadConvertStep();
// 0 when stored, else a Windows error number.
long WriteConvertStep(uint32_t step);

// <folder>/<name>
std::string InFolder(const std::string& folder, const char* name);
// A regular file (not a link, not a folder): what the old client took for a present file.
bool IsPresentFile(const std::string& path);

// Whether a conversion in this folder has begun or waits to begin and has not finished: an old
// or half-converted index is there, or the converter stopped between steps (a stored step of 1
// to 3). A finished conversion waiting to be merged is not pending.
bool ConversionPending(const std::string& recordingFolder);

}  // namespace helpers
