#pragma once
// Enumerations of the OrvantaGnss model and their datastore converters
// (contracts in DsEnumDeclare.inc, literals in ddGenOrvantaGnss_enumconvertors.def).

#include "framework/datastore/enums/DsEnumEngine.h"

#define DS_ENUM_DEF_FILE "framework/datastore/enums/ddGenOrvantaGnss_enumconvertors.def"
#include "framework/datastore/enums/DsEnumDeclare.inc"
#undef DS_ENUM_DEF_FILE
