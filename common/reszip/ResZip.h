// Archives a component carries inside its library (its description FltInfo.json,
// a layout package) and their unpacking into a folder of the data folder.
//
// The archive is made at build time with Info-ZIP zip and compiled in
// (trelo_embed_zip in EmbedZip.cmake gives a `const EmbeddedZip`). Unpacking is
// confined to the folder: an entry whose name is absolute or contains ".." is
// refused; every file is written beside its final name and renamed over it, so a
// reader never sees a half-written file. Unpacked files are a cache of bytes the
// program carries and are not forced to the disk (the start must not wait on a busy
// disk): after a power loss one may be empty or zero-filled, which is why the
// description is checked on use and the folder unpacked again when it is not whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace reszip {

struct EmbeddedZip {
  const uint8_t* data;
  size_t size;
};

// Writes `size` bytes to `path` through a temporary file beside it, forced to the disk
// before the rename: after a crash `path` holds the old bytes or the new ones.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);

// Extracts every entry of the archive file into `folder` (created when missing):
// a name ending in "/", or an entry whose attributes carry the folder bit 0x10, is
// a folder; any other entry a file under its name (its folders created first). A
// top-level FltInfo.json is extracted last. false when the archive cannot be read,
// an entry fails its check (CRC) or cannot be written, or an entry was refused; the
// other entries are still extracted.
bool UnzipInto(const std::string& zip_path, const std::string& folder);

// Writes the archive as folder/res.zip (always a fresh copy, so a stale or
// truncated one left by a crash never stands in its way), unzips it into the
// folder and deletes res.zip after success (after a failure it stays for
// inspection and is replaced at the next start).
bool UnpackResourceZip(const EmbeddedZip& zip, const std::string& folder);

// Whether folder holds a description an unpack need not redo: a whole one, or one that is not
// what a power loss leaves of an unforced unpack (the operator's own, even a broken one, stays:
// a folder with its description is not unpacked again).
bool DescriptionIsThere(const EmbeddedZip& zip, const std::string& folder);

// folder/FltInfo.json; unpacked from the archive unless DescriptionIsThere. true when the
// file exists afterwards; `description_path` receives its path.
bool ExtractFltInfo(const EmbeddedZip& zip, const std::string& folder, std::string* description_path);

// Whether the file at `path` is a whole description: a JSON object and nothing after
// it. An empty, cut-short or zero-filled file (what a power loss may leave of an
// unpacked file) is not.
bool DescriptionIsWhole(const std::string& path);

// Whether an archive entry name may be written under the folder.
bool IsSafeEntryName(const std::string& name);

}  // namespace reszip
