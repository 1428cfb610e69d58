// Kept where the layout component's files include it; the declarations of the automatic-login token
// are shared by the programs of the installation and live in common/.
#pragma once
#include "common/appdata/autologin_token.h"
