/*
 * Defines the OrvantaGeneralTypes converters by expanding the shared definition include over this
 * module's own literal list.
 */
#include "framework/datastore/enums/ddGenOrvantaGeneralTypes_enumconvertors.h"

namespace {
constexpr const char* kDsEnumSourceFile = __FILE__;
}

#define DS_ENUM_DEF_FILE "framework/datastore/enums/ddGenOrvantaGeneralTypes_enumconvertors.def"
#include "framework/datastore/enums/DsEnumDefine.inc"
#undef DS_ENUM_DEF_FILE
