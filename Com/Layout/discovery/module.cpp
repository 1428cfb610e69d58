// The component server "Scoutnet": one class, CLSID_Scoutnet, free threaded.
#include "Com/Layout/discovery/Scoutnet.h"

TRELO_COM_MODULE(com::Class<CScoutnet>(CLSID_Scoutnet, "Scoutnet Class", "Both"))
