#pragma once
// Enumerations of the OrvantaLteUeMeasurements model and their datastore converters
// (contracts in DsEnumDeclare.inc, literals in ddGenOrvantaLteUeMeasurements_enumconvertors.def).

#include "framework/datastore/enums/DsEnumEngine.h"

#define DS_ENUM_DEF_FILE "framework/datastore/enums/ddGenOrvantaLteUeMeasurements_enumconvertors.def"
#include "framework/datastore/enums/DsEnumDeclare.inc"
#undef DS_ENUM_DEF_FILE
