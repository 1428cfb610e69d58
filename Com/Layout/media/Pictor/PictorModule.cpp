// The component server "Pictor".
#include "Pictor.h"
#include "platform/com/com_object.h"

TRELO_COM_MODULE(com::Class<CPictor>(CLSID_Pictor, "Pictor Class", "Both"))
