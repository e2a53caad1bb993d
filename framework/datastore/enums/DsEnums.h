#pragma once
// Every enumeration of the datastore model with its converters.

#include "framework/datastore/enums/ddGenOrvantaEnbInternal_enumconvertors.h"
#include "framework/datastore/enums/ddGenOrvantaEnb_enumconvertors.h"
#include "framework/datastore/enums/ddGenOrvantaGeneralTypes_enumconvertors.h"
#include "framework/datastore/enums/ddGenOrvantaGnss_enumconvertors.h"
#include "framework/datastore/enums/ddGenOrvantaInternalTypes_enumconvertors.h"
#include "framework/datastore/enums/ddGenOrvantaLteTypes_enumconvertors.h"
#include "framework/datastore/enums/ddGenOrvantaLteUeMeasurements_enumconvertors.h"
