// The datastore interface: argument checks, then the backend; and the facade forwarding.

#include "framework/distributeddata/DataDistribution.h"

#include "framework/distributeddata/RedisClient.h"

namespace DistributedData {

using GBL::RESULT_FAILURE;
using GBL::RESULT_NO_RESULTS;

namespace {

DDImplementationBase* backend() { return DDImplementationInterface::get().getBase(); }

}  // namespace

// A Prod operation: refuse what the table's check names, else hand over (the refusal
// result when no backend is set).
#define ENB_DD_DELEGATE(result, name, params, args, refused, check) \
  result DataDistributionProd::name params {                        \
    auto* b = backend();                                            \
    return (check) || b == nullptr ? refused : b->name args;        \
  }
ENB_DD_OPERATIONS_A(ENB_DD_DELEGATE)
ENB_DD_OPERATIONS_B(ENB_DD_DELEGATE)
#undef ENB_DD_DELEGATE

GBL::CmnResult DataDistributionProd::getFieldOrDefault(DDconnection& conn, const char* key, const char* field,
                                                       GBL::KeyValueSet& out, const char* defaultValue) {
  auto* b = backend();
  if (key == nullptr || field == nullptr || defaultValue == nullptr || b == nullptr) return RESULT_FAILURE;
  const GBL::CmnResult r = b->getField(conn, key, field, out);
  return r == RESULT_NO_RESULTS ? out.bindString(field, defaultValue) : r;
}

// The facade: forward to the current implementation.
#define ENB_DD_FORWARD(result, name, params, args, refused, check) \
  result DataDistributionInterface::name params {                  \
    auto* impl = getBase();                                        \
    return impl == nullptr ? refused : impl->name args;            \
  }
ENB_DD_OPERATIONS_A(ENB_DD_FORWARD)
ENB_DD_FIELD_OR_DEFAULT(ENB_DD_FORWARD)
ENB_DD_OPERATIONS_B(ENB_DD_FORWARD)
#undef ENB_DD_FORWARD

}  // namespace DistributedData
