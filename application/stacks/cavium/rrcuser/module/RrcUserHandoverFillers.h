#pragma once
// Shared inside the RRC user module by the capability and handover procedures: the send of
// a packed DL-DCCH message and the mobility control filler of a handover command.

#include <cstdint>

#include "application/datastoreApplication/DsCellConfigTypes.h"
#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/datastoreApplication/DsSystemInfoTypes.h"
#include "platform/asn1/generated/RrcViews.h"

namespace StackRrcUser {

// Sends a packed DL-DCCH message ({UE index, SRB, length} and its bytes) to the user-plane
// core under channel 15. RESULT_FAILURE after "sendPdcpDataReq failed", a line of `function`
// (the procedure that sends), when the ring refuses.
GBL::CmnResult sendPackedDlDcch(const char* function, unsigned char (&header)[5], const GBL::Asn1Buff& encoded);

// Points the key update of a hand-in (KeNB*, Cavium::GenUtils) at this cell's datastore:
// the default cell's physical cell identity and downlink EARFCN. Called once at start-up.
void connectEnbKeyCell();

// MobilityControlInfo for a UE entering this cell: targetPhysCellId = the cell's physical
// cell identity, t304 ms2000, newUE-Identity = `crnti` (most significant bit first), and
// radioResourceConfigCommon with its mandatory parts only (PRACH root sequence index, the
// PUSCH common settings of SIB2, ul-CyclicPrefixLength len1). Nothing else is made present.
// Cannot fail; values outside a field's range are refused by the encoder.
void encodeUtilsPackMobilityControlInfo(asn1::rrc::MobilityControlInfo info, std::uint16_t crnti,
                                        const GBL::_DsOrvantaEnb_Sib2_Sib2Config& sib2,
                                        const GBL::_DsOrvantaEnb_CellParameters_CellParameters& cell);

}  // namespace StackRrcUser
