#pragma once
// SON shared blocks with the layer-2 scheduler firmware.
//
// "CAV_SON_CQI_ALL_UES" (4,822 bytes): 66 CQI entries of 69 bytes at 4 + 69 j {report flag
// u32@0 (1: fresh report; cellcore writes 0 once taken), C-RNTI u16@8, rank indication
// u8@10 (0: rank 1, 1: rank 2), sub-band count u16@13, wideband CQI u8@17, 50 sub-band CQI
// bytes @19}, then 64 cumulative throughput counters u32 at 4558 + 4 i.
// "CAV_SON_SUB_MASK" (21 bytes): position bitmap u32@0 (bit N - p for position p), position
// count u32@4, update flag u8@8 (1 once a complete mask is in place), last-position flag u8@9.
// "CAV_ALGO_STATS_SHM" (1,970,200 bytes): the firmware's own; only made to exist.

#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/SonLayout.h"
#include "application/stacks/cavium/cavium/stacklink/SonRecords.h"
#include "framework/common/GblBase.h"

namespace Cavium {

// Finds or creates the three blocks (a created block is zeroed). RESULT_SUCCESS when all
// three exist afterwards, RESULT_FAILURE when at least one could not be created.
GBL::CmnResult shmCoreBootmemConfigSon();
// Takes every fresh CQI report (at most 64) and hands the entries back to the firmware.
void shmMgrReadCqiReportValues(GBL::StackRrcUser_cqiReportValues& cqiReportValuesMsg);
// Per UE: counter growth since the previous read, divided by 125.
void shmMgrReadThroughputValues(GBL::StackRrcUser_throughputValues& ueThroughputValues);
// Writes the sub-band mask for the scheduler; the update flag is set last. RESULT_FAILURE when
// the block is missing or the carrier has no sub-band layout (an empty mask is then written).
GBL::CmnResult shmMgrSetSubBandMask(GBL::StackRrcUser_subBandMask const& subBandMask);

// Forgets the blocks and previous counters of this process. For tests.
void shmSonForget();

}  // namespace Cavium
