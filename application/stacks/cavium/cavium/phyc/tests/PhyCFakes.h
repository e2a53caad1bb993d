#pragma once
// Stand-ins for the PHY controller module's tests: named blocks in the heap, the datastore
// records it reads, the RF driver and the boot environment, the link's status request.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRemoteManagementConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbS1Config.h"
#include "application/stacks/cavium/cavium/phyc/RadioConfig.h"
#include "application/stacks/cavium/cavium/stacklink/ShMemUtils.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "platform/octeon/BigEndian.h"

namespace phyctest {

using namespace Cavium;

// Named blocks in this process's heap, 16-byte aligned, with an optional slack of 8 bytes so
// that a block can start at 16n + 8.
class HeapBlocks : public ShMemUtilsBase {
 public:
  GBL::CmnResult initMemBlocks() override { return GBL::RESULT_SUCCESS; }
  const unsigned char* findMemBlock(const char* name) override {
    auto it = blocks_.find(name);
    return it == blocks_.end() ? nullptr : it->second.record;
  }
  void* allocateMemBlock(unsigned long size, unsigned int, const char* name) override {
    if (refuse.count(name) != 0) return nullptr;
    return make(name, size, 0);
  }
  unsigned char* make(const std::string& name, std::uint64_t size, unsigned offset) {
    Block& b = blocks_[name];
    b.storage.reset(new unsigned char[size + 32]());
    auto base = reinterpret_cast<std::uintptr_t>(b.storage.get());
    unsigned char* p = reinterpret_cast<unsigned char*>((base + 15) & ~std::uintptr_t{15}) + offset;
    octeon::storeBe64(b.record, reinterpret_cast<std::uint64_t>(p));
    octeon::storeBe64(b.record + 8, size);
    return p;
  }
  std::map<std::string, int> refuse;

 private:
  struct Block {
    std::unique_ptr<unsigned char[]> storage;
    unsigned char record[16];
  };
  std::map<std::string, Block> blocks_;
};

class RfConfig : public DatastoreGen::DDOrvantaEnbCellConfigProd {
 public:
  GBL::CmnResult getPhyCRfConfig(GBL::_DsOrvantaEnb_PhyCRfConfig_RfConfig& record, unsigned int cellId,
                                 char const*) override {
    lastCell = cellId;
    record = rf;
    return fail ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  GBL::_DsOrvantaEnb_PhyCRfConfig_RfConfig rf{};
  bool fail = false;
  unsigned lastCell = 0;
};

class RadioRecord : public DatastoreGen::DDOrvantaEnbCellConfigProd {
 public:
  GBL::CmnResult getRadioConfig(GBL::_DsOrvantaEnb_RadioConfig_RadioConfig& record, unsigned int, char const*) override {
    record = radio;
    return GBL::RESULT_SUCCESS;
  }
  GBL::_DsOrvantaEnb_RadioConfig_RadioConfig radio{};
};

class RecordingDriver : public RadioDriverBase {
 public:
  int rficDrvIo(int count, char list[][kRadioOptionLength]) override {
    options.assign(list, list + count);
    return driverResult;
  }
  int doDacControl(int type, int value) override {
    dac.push_back({type, value});
    return 0;
  }
  std::vector<std::string> options;
  std::vector<std::pair<int, int>> dac;
  int driverResult = 0;
};

class FakeBootEnvironment : public BootEnvironmentBase {
 public:
  bool read(const char* name, std::string& line) override {
    auto it = values.find(name);
    if (it == values.end()) return false;
    line = it->second;
    return true;
  }
  std::map<std::string, std::string> values;
};

class EnbState : public DatastoreGen::DDOrvantaEnbRemoteManagementConfigProd {
 public:
  GBL::CmnResult getEnbState(GBL::_DsOrvantaEnb_EnbState_EnbState&, unsigned int, char const*) override {
    return fail ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  bool fail = false;
};

class CellIds : public DatastoreGen::DDOrvantaEnbS1ConfigProd {
 public:
  GBL::CmnResult getAvailableCellIds(GBL::_DsOrvantaEnb_AvailableCellIds_CellIDListList& cells, char const*) override {
    cells = {};
    cells.count = none ? 0 : 1;
    cells.cellIDList[0].localCellId = 7;
    return GBL::RESULT_SUCCESS;
  }
  bool none = false;
};

class StatusLink : public ShmMgrProd {
 public:
  GBL::CmnResult sendStatusReq(GBL::ChannelId_e from) override {
    statusFrom.push_back(from);
    return fail ? GBL::RESULT_FAILURE : GBL::RESULT_SUCCESS;
  }
  std::vector<GBL::ChannelId_e> statusFrom;
  bool fail = false;
};

// A sector of the RF configuration.
inline GBL::_DsOrvantaEnb_PhyCRfConfig_SectorSpecificValues sector(bool enabled, std::uint8_t dlfe, std::uint8_t ulfe,
                                                             unsigned antennas) {
  GBL::_DsOrvantaEnb_PhyCRfConfig_SectorSpecificValues s{};
  s.rmacEnable = enabled;
  s.dlfeSectorId = dlfe;
  s.ulfeSectorId = ulfe;
  s.dlOffset = 0x11u + dlfe;
  s.ulOffset = 0x22u + ulfe;
  s.antennaSpecificValuesList.count = static_cast<std::uint16_t>(antennas);
  for (unsigned j = 0; j < antennas; ++j) {
    s.antennaSpecificValuesList.entries[j].dlLaneId = static_cast<std::uint8_t>(0x40 + j);
    s.antennaSpecificValuesList.entries[j].dlTimeslot = 0x100 + j;
    s.antennaSpecificValuesList.entries[j].ulTimeslot = 0x200 + j;
  }
  return s;
}


// The datastore records and the link a PHY initialisation exchange uses, in place while held.
struct ExchangeStandIns {
  RfConfig rf;
  GBL::ScopedOverride useRf{DatastoreGen::DDOrvantaEnbCellConfigInterface::get(), rf};
  EnbState state;
  GBL::ScopedOverride useState{DatastoreGen::DDOrvantaEnbRemoteManagementConfigInterface::get(), state};
  CellIds cells;
  GBL::ScopedOverride useCells{DatastoreGen::DDOrvantaEnbS1ConfigInterface::get(), cells};
  StatusLink link;
  GBL::ScopedOverride useLink{ShmMgrInterface::get(), static_cast<ShmMgrBase&>(link)};
};

}  // namespace phyctest
