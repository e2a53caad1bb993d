#pragma once
// Enumerations of the OrvantaEnbInternal model and their datastore converters
// (contracts in DsEnumDeclare.inc, literals in ddGenOrvantaEnbInternal_enumconvertors.def).

#include "framework/datastore/enums/DsEnumEngine.h"

#define DS_ENUM_DEF_FILE "framework/datastore/enums/ddGenOrvantaEnbInternal_enumconvertors.def"
#include "framework/datastore/enums/DsEnumDeclare.inc"
#undef DS_ENUM_DEF_FILE
