// Values of the settings database that a program reads before the layout component runs (the
// host's language for its first windows). The storage library (trelo_storage) implements it;
// the program never reads the tables itself.
#pragma once
#include <cstdint>
#include <string>

namespace storage {

// The language stored in `database` (SysEnv "LanguageType", 1 or above); 0 when none usable is
// stored or the database cannot be read (traced). Any thread; a connection of its own.
uint32_t ReadLanguageType(const std::string& database);

}  // namespace storage
