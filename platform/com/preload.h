// Loading the component libraries ahead of their first use.
//
//   std::thread([] { com::LoadRegisteredServers(); ... }).   // the host, before its container
#pragma once

namespace com {
// Loads the library of every registered class as CoGetClassObject does (never unloaded), so
// that a thread nobody waits for pays the loading: the host does it before its container
// starts, the window answering meanwhile. Any thread; waits for the disk and the loader (up to
// seconds on a busy machine). The number of libraries loaded.
int LoadRegisteredServers();
}  // namespace com
