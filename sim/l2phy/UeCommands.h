#pragma once
// The scripted UEs inside l2phy_sim: the UE model (sim/ue) wired to the simulator's rings
// (its CCCH as 0x7001 on sector 0, its DCCH as 0x4000 from the user-plane role) and its
// line commands:
//
//   ue add <crnti> random <hex40> [cause] [nasBytes] | ue add <crnti> stmsi <mmec> <hexMtmsi> [cause] [nasBytes]
//   ue start <crnti> | ue many <firstCrnti> <count> [nasBytes] [waiting | key=<hex64>]   (adds and starts,
//   random value = C-RNTI; with "waiting" they only wait for an answer to a message 3 they are taken to
//   have sent; with a key each holds that KeNB)
//   ue reest <crnti> <newCrnti> <physCellId> [<earfcn>]   re-establishment in the cell (PCI, downlink
//                           EARFCN); a UE whose security runs needs the EARFCN: it derives KeNB*
//                           and its new keys when the RRCConnectionReestablishment comes
//   ue state <crnti>        -> "ok <state> <ueIdx> <seen messages, comma-separated>"
//   ue wait <state> <n> <timeoutMs> -> "ok" once n UEs are in <state>, else "timeout"
//   ue errors               -> "ok <downlink messages that broke a script or named no UE>"
//   ue latency              -> "ok <n> <ns> ..." message 3 to Msg4 times since the last call (UeLatency.h)
//   ue key <crnti> <hex64>  the UE's KeNB (for the security mode command)
//   ue nas <crnti> <srb> <nBytes | hex:...>   an ULInformationTransfer on SRB1/2
//   ue security <crnti>     -> "ok <eea2/eia2 | failed: why | -> pdcpErrors=<n>"
//   ue dlnas <crnti>        -> "ok <count> <hex of each NAS message>"
//   ue moving <crnti>       the UE leaves this cell on its next handover command (state handedOver)
//   ue handin <crnti> <ueIdx> <earfcn> <KeNB hex> <reconfiguration hex>   a UE handed in: random
//                           access here (refused unless cellcore set up the UE's lower layers
//                           handed in, 0x3030 of that UE index), KeNB* and keys for this cell,
//                           reconfiguration complete on SRB1

#include <string>
#include <vector>

#include "sim/l2phy/Firmware.h"

namespace L2Phy {

// Installs the UE model as the firmware's listener (once, before the first ue command).
void attachUeModel(Firmware& firmware);
// One "ue ..." command (`a[0]` is "ue").
std::string executeUe(const std::vector<std::string>& a);

}  // namespace L2Phy
