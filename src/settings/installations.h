#pragma once
// Installation discovery: the product key and ListInstalledSystems (see registry_settings.h).
#include "settings/registry_settings.h"
