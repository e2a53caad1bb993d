#pragma once
// The object store's script runner and its find-or-create script, shared with the batch
// operations (not a public interface).

#include <string>
#include <vector>

#include "framework/distributeddata/DataDistribution.h"

struct redisReply;

namespace DistributedData {

class RedisClientImplementation;

namespace detail {

// The text of the single-object find-or-create script (its ARGV layout is described where
// it is defined, in RedisObjects.cpp).
const char* ensureScriptText();

// Runs a script (EVALSHA once its digest is known, else EVAL). `script` must stay alive and
// at the same address for the whole process: its digest is cached under that address.
// Returns what RedisClientImplementation::command returns; the caller frees the reply.
redisReply* runScript(const RedisClientImplementation& backend, DDconnection& conn, const char* script,
                      const std::vector<std::string>& args);

}  // namespace detail
}  // namespace DistributedData
