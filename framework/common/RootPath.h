#pragma once
// The root-prefix function of the framework: GBL::rootPath() and GBL::rootPrefix(). It lives
// in platform/rootpath because the zlog stand-in below the framework needs it too; framework
// and application code keep naming it here.

#include "platform/rootpath/RootPath.h"
