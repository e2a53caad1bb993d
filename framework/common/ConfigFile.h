#pragma once
// Bounded reading of configuration files: GBL::readConfigFile(). It lives in
// platform/configfile because the zlog stand-in below the framework needs it too; framework
// and application code keep naming it here.

#include "platform/configfile/ConfigFile.h"
