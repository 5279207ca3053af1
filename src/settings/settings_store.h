#pragma once
// The settings' stores in one include: the system INI and LoadSystemIni, the updater's program
// and INI, SaveSettings and the machine registry.
#include "settings/registry_settings.h"
#include "settings/save_settings.h"
#include "settings/system_ini.h"
#include "settings/updater_program.h"
