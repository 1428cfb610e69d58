// Archives a component carries inside its library (its description FltInfo.json,
// a layout package) and their unpacking into a folder of the data folder.
//
// The archive is made at build time with Info-ZIP zip and compiled in
// (trelo_embed_zip in EmbedZip.cmake gives a `const EmbeddedZip`). Unpacking is
// confined to the folder: an entry whose name is absolute or contains ".." is
// refused; every file is written beside its final name and renamed over it, so
// a crash at any moment leaves a whole file or none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace reszip {

struct EmbeddedZip {
  const uint8_t* data;
  size_t size;
};

// Writes `size` bytes to `path` through a temporary file beside it and a rename.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);

// Extracts every entry of the archive file into `folder` (created when missing):
// a name ending in "/", or an entry whose attributes carry the folder bit 0x10, is
// a folder; any other entry a file under its name (its folders created first). false when the archive cannot be read, an entry
// fails its check (CRC) or cannot be written, or an entry was refused; the
// other entries are still extracted.
bool UnzipInto(const std::string& zip_path, const std::string& folder);

// Writes the archive as folder/res.zip (always a fresh copy, so a stale or
// truncated one left by a crash never stands in its way), unzips it into the
// folder and deletes res.zip after success (after a failure it stays for
// inspection and is replaced at the next start).
bool UnpackResourceZip(const EmbeddedZip& zip, const std::string& folder);

// folder/FltInfo.json; unpacked from the archive unless it is already there.
// true when the file exists afterwards; `description_path` receives its path.
bool ExtractFltInfo(const EmbeddedZip& zip, const std::string& folder, std::string* description_path);

// Whether an archive entry name may be written under the folder.
bool IsSafeEntryName(const std::string& name);

}  // namespace reszip
