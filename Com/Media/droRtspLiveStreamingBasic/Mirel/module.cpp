// The component server "Mirel".
#include "Mirel.h"

TRELO_COM_MODULE(com::Class<CMirel>(CLSID_Mirel, "Mirel Class", "Both"))
