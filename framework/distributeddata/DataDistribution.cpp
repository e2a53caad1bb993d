// The datastore interface: argument checks, then the backend; and the facade forwarding.

#include "framework/distributeddata/DataDistribution.h"

#include "framework/distributeddata/RedisClient.h"

namespace DistributedData {

using GBL::RESULT_FAILURE;
using GBL::RESULT_NO_RESULTS;

namespace {

DDImplementationBase* backend() { return DDImplementationInterface::get().getBase(); }

}  // namespace

// Each Prod operation: refuse what the table of checks names, else hand over (1 when no
// backend is set).
#define ENB_DD_DELEGATE(refuse, failValue, call) \
  do {                                           \
    if (refuse) return failValue;                \
    auto* b = backend();                         \
    return b ? b->call : failValue;              \
  } while (0)

bool DataDistributionProd::exists(DDconnection& conn, const char* key) {
  ENB_DD_DELEGATE(key == nullptr, false, exists(conn, key));
}
GBL::CmnResult DataDistributionProd::setString(const char* key, const char* value, unsigned int expirySeconds) {
  ENB_DD_DELEGATE(key == nullptr || value == nullptr, RESULT_FAILURE, setString(key, value, expirySeconds));
}
GBL::CmnResult DataDistributionProd::getString(const char* key, char* out, unsigned long outSize) {
  ENB_DD_DELEGATE(key == nullptr || out == nullptr, RESULT_FAILURE, getString(key, out, outSize));
}
GBL::CmnResult DataDistributionProd::setStruct(DDconnection& conn, const char* key, const GBL::KeyValueSet& fields,
                                               unsigned int expirySeconds) {
  ENB_DD_DELEGATE(key == nullptr, RESULT_FAILURE, setStruct(conn, key, fields, expirySeconds));
}
GBL::CmnResult DataDistributionProd::getStruct(DDconnection& conn, const char* key, GBL::KeyValueSet& fields) {
  ENB_DD_DELEGATE(key == nullptr, RESULT_FAILURE, getStruct(conn, key, fields));
}
GBL::CmnResult DataDistributionProd::getField(DDconnection& conn, const char* key, const char* field,
                                              GBL::KeyValueSet& out) {
  ENB_DD_DELEGATE(key == nullptr || field == nullptr, RESULT_FAILURE, getField(conn, key, field, out));
}
GBL::CmnResult DataDistributionProd::getFieldOrDefault(DDconnection& conn, const char* key, const char* field,
                                                       GBL::KeyValueSet& out, const char* defaultValue) {
  if (key == nullptr || field == nullptr || defaultValue == nullptr) return RESULT_FAILURE;
  auto* b = backend();
  if (b == nullptr) return RESULT_FAILURE;
  const GBL::CmnResult r = b->getField(conn, key, field, out);
  return r == RESULT_NO_RESULTS ? out.bindString(field, defaultValue) : r;
}
GBL::CmnResult DataDistributionProd::addObject(DDconnection& conn, Namespace ns, const char* path,
                                               const GBL::KeyValueSet& fields) {
  ENB_DD_DELEGATE(path == nullptr, RESULT_FAILURE, addObject(conn, ns, path, fields));
}
GBL::CmnResult DataDistributionProd::createObjectNX(DDconnection& conn, Namespace ns, const char* path,
                                                    GBL::KeyValueSet& instances) {
  ENB_DD_DELEGATE(path == nullptr, RESULT_FAILURE, createObjectNX(conn, ns, path, instances));
}
GBL::CmnResult DataDistributionProd::updateObject(DDconnection& conn, Namespace ns, const char* path,
                                                  const GBL::KeyValueSet& fields) {
  ENB_DD_DELEGATE(path == nullptr, RESULT_FAILURE, updateObject(conn, ns, path, fields));
}
GBL::CmnResult DataDistributionProd::getObject(DDconnection& conn, Namespace ns, const char* path,
                                               GBL::KeyValueSet& fields) {
  ENB_DD_DELEGATE(path == nullptr, RESULT_FAILURE, getObject(conn, ns, path, fields));
}
GBL::CmnResult DataDistributionProd::deleteObject(DDconnection& conn, Namespace ns, const char* path) {
  ENB_DD_DELEGATE(path == nullptr, RESULT_FAILURE, deleteObject(conn, ns, path));
}
GBL::CmnResult DataDistributionProd::unlink(DDconnection& conn, const char* key) {
  ENB_DD_DELEGATE(key == nullptr, RESULT_FAILURE, unlink(conn, key));
}
GBL::CmnResult DataDistributionProd::expire(DDconnection& conn, const char* key, unsigned int seconds) {
  ENB_DD_DELEGATE(key == nullptr || seconds == 0, RESULT_FAILURE, expire(conn, key, seconds));
}
GBL::CmnResult DataDistributionProd::multi(DDconnection& conn) { ENB_DD_DELEGATE(false, RESULT_FAILURE, multi(conn)); }
GBL::CmnResult DataDistributionProd::exec(DDconnection& conn) { ENB_DD_DELEGATE(false, RESULT_FAILURE, exec(conn)); }
GBL::CmnResult DataDistributionProd::discard(DDconnection& conn) {
  ENB_DD_DELEGATE(false, RESULT_FAILURE, discard(conn));
}
GBL::CmnResult DataDistributionProd::hmatch(DDconnection& conn, const char* key, const char* pattern,
                                            GBL::KeyValueSet& out) {
  ENB_DD_DELEGATE(false, RESULT_FAILURE, hmatch(conn, key, pattern, out));
}
GBL::CmnResult DataDistributionProd::getList(DDconnection& conn, const char* key, GBL::KeyValueSet& out) {
  ENB_DD_DELEGATE(false, RESULT_FAILURE, getList(conn, key, out));
}
GBL::CmnResult DataDistributionProd::getChildren(DDconnection& conn, Namespace ns, const char* path,
                                                 GBL::KeyValueSet& children) {
  ENB_DD_DELEGATE(path == nullptr, RESULT_FAILURE, getChildren(conn, ns, path, children));
}
DDconnection* DataDistributionProd::openConnection() {
  auto* b = backend();
  return b ? b->openConnection() : nullptr;
}
GBL::CmnResult DataDistributionProd::releaseConnection(DDconnection* conn) {
  ENB_DD_DELEGATE(false, GBL::RESULT_SUCCESS, releaseConnection(conn));
}
void DataDistributionProd::getLastErrorMsg(DDconnection& conn, char* out, unsigned long outSize) {
  if (auto* b = backend()) b->getLastErrorMsg(conn, out, outSize);
}
GBL::CmnResult DataDistributionProd::storeObject(DDconnection& conn, Namespace ns, const char* path,
                                                 const GBL::KeyValueSet& fields) {
  ENB_DD_DELEGATE(path == nullptr, RESULT_FAILURE, storeObject(conn, ns, path, fields));
}

#undef ENB_DD_DELEGATE

// Facade: forward to the current implementation.
#define ENB_DD_FORWARD(failValue, call) \
  do {                                  \
    auto* impl = getBase();             \
    return impl ? impl->call : failValue; \
  } while (0)

bool DataDistributionInterface::exists(DDconnection& conn, const char* key) { ENB_DD_FORWARD(false, exists(conn, key)); }
GBL::CmnResult DataDistributionInterface::setString(const char* key, const char* value, unsigned int expirySeconds) {
  ENB_DD_FORWARD(RESULT_FAILURE, setString(key, value, expirySeconds));
}
GBL::CmnResult DataDistributionInterface::getString(const char* key, char* out, unsigned long outSize) {
  ENB_DD_FORWARD(RESULT_FAILURE, getString(key, out, outSize));
}
GBL::CmnResult DataDistributionInterface::setStruct(DDconnection& conn, const char* key,
                                                    const GBL::KeyValueSet& fields, unsigned int expirySeconds) {
  ENB_DD_FORWARD(RESULT_FAILURE, setStruct(conn, key, fields, expirySeconds));
}
GBL::CmnResult DataDistributionInterface::getStruct(DDconnection& conn, const char* key, GBL::KeyValueSet& fields) {
  ENB_DD_FORWARD(RESULT_FAILURE, getStruct(conn, key, fields));
}
GBL::CmnResult DataDistributionInterface::getField(DDconnection& conn, const char* key, const char* field,
                                                   GBL::KeyValueSet& out) {
  ENB_DD_FORWARD(RESULT_FAILURE, getField(conn, key, field, out));
}
GBL::CmnResult DataDistributionInterface::getFieldOrDefault(DDconnection& conn, const char* key, const char* field,
                                                            GBL::KeyValueSet& out, const char* defaultValue) {
  ENB_DD_FORWARD(RESULT_FAILURE, getFieldOrDefault(conn, key, field, out, defaultValue));
}
GBL::CmnResult DataDistributionInterface::addObject(DDconnection& conn, Namespace ns, const char* path,
                                                    const GBL::KeyValueSet& fields) {
  ENB_DD_FORWARD(RESULT_FAILURE, addObject(conn, ns, path, fields));
}
GBL::CmnResult DataDistributionInterface::createObjectNX(DDconnection& conn, Namespace ns, const char* path,
                                                         GBL::KeyValueSet& instances) {
  ENB_DD_FORWARD(RESULT_FAILURE, createObjectNX(conn, ns, path, instances));
}
GBL::CmnResult DataDistributionInterface::updateObject(DDconnection& conn, Namespace ns, const char* path,
                                                       const GBL::KeyValueSet& fields) {
  ENB_DD_FORWARD(RESULT_FAILURE, updateObject(conn, ns, path, fields));
}
GBL::CmnResult DataDistributionInterface::getObject(DDconnection& conn, Namespace ns, const char* path,
                                                    GBL::KeyValueSet& fields) {
  ENB_DD_FORWARD(RESULT_FAILURE, getObject(conn, ns, path, fields));
}
GBL::CmnResult DataDistributionInterface::deleteObject(DDconnection& conn, Namespace ns, const char* path) {
  ENB_DD_FORWARD(RESULT_FAILURE, deleteObject(conn, ns, path));
}
GBL::CmnResult DataDistributionInterface::unlink(DDconnection& conn, const char* key) {
  ENB_DD_FORWARD(RESULT_FAILURE, unlink(conn, key));
}
GBL::CmnResult DataDistributionInterface::expire(DDconnection& conn, const char* key, unsigned int seconds) {
  ENB_DD_FORWARD(RESULT_FAILURE, expire(conn, key, seconds));
}
GBL::CmnResult DataDistributionInterface::multi(DDconnection& conn) { ENB_DD_FORWARD(RESULT_FAILURE, multi(conn)); }
GBL::CmnResult DataDistributionInterface::exec(DDconnection& conn) { ENB_DD_FORWARD(RESULT_FAILURE, exec(conn)); }
GBL::CmnResult DataDistributionInterface::discard(DDconnection& conn) { ENB_DD_FORWARD(RESULT_FAILURE, discard(conn)); }
GBL::CmnResult DataDistributionInterface::hmatch(DDconnection& conn, const char* key, const char* pattern,
                                                 GBL::KeyValueSet& out) {
  ENB_DD_FORWARD(RESULT_FAILURE, hmatch(conn, key, pattern, out));
}
GBL::CmnResult DataDistributionInterface::getList(DDconnection& conn, const char* key, GBL::KeyValueSet& out) {
  ENB_DD_FORWARD(RESULT_FAILURE, getList(conn, key, out));
}
GBL::CmnResult DataDistributionInterface::getChildren(DDconnection& conn, Namespace ns, const char* path,
                                                      GBL::KeyValueSet& children) {
  ENB_DD_FORWARD(RESULT_FAILURE, getChildren(conn, ns, path, children));
}
DDconnection* DataDistributionInterface::openConnection() { ENB_DD_FORWARD(nullptr, openConnection()); }
GBL::CmnResult DataDistributionInterface::releaseConnection(DDconnection* conn) {
  ENB_DD_FORWARD(GBL::RESULT_SUCCESS, releaseConnection(conn));
}
void DataDistributionInterface::getLastErrorMsg(DDconnection& conn, char* out, unsigned long outSize) {
  if (auto* impl = getBase()) impl->getLastErrorMsg(conn, out, outSize);
}
GBL::CmnResult DataDistributionInterface::storeObject(DDconnection& conn, Namespace ns, const char* path,
                                                      const GBL::KeyValueSet& fields) {
  ENB_DD_FORWARD(RESULT_FAILURE, storeObject(conn, ns, path, fields));
}

#undef ENB_DD_FORWARD

}  // namespace DistributedData
