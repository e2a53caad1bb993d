#pragma once
// upcore's fuzz targets under the shared mutation driver (platform/fuzz/Mutator.h).

#include "platform/fuzz/Mutator.h"
#include "upcore/fuzz/FuzzTargets.h"

namespace upcorefuzz {

using enbfuzz::Budget;
using enbfuzz::Fixup;
using enbfuzz::mutate;
using enbfuzz::runMutations;
using enbfuzz::Target;

}  // namespace upcorefuzz
