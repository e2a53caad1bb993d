// Cost of the converters on the datastore read and write paths: the parse is a linear
// search, so its worst case is the last literal of the longest list.
#include <benchmark/benchmark.h>

#include "framework/datastore/enums/DsEnums.h"

namespace {

void parseLastOfSixtyOneLiterals(benchmark::State& state) {
  GBL::DsOrvantaInternalTypes_ds_internal_logging_id_e value{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(DatastoreGen::dd_DsOrvantaInternalTypes_ds_internal_logging_idFromDatastore("MAX", value));
  }
}
BENCHMARK(parseLastOfSixtyOneLiterals);

void parseFirstLiteral(benchmark::State& state) {
  GBL::DsOrvantaGeneralTypes_admin_state_e value{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(DatastoreGen::dd_DsOrvantaGeneralTypes_admin_stateFromDatastore("locked", value));
  }
}
BENCHMARK(parseFirstLiteral);

void writeIntoRecordBuffer(benchmark::State& state) {
  char buffer[512];
  for (auto _ : state) {
    benchmark::DoNotOptimize(DatastoreGen::dd_DsOrvantaEnb_t_status_prohibitToDatastore(
        GBL::DsOrvantaEnb_t_status_prohibit_500, buffer, sizeof buffer));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(writeIntoRecordBuffer);

}  // namespace
