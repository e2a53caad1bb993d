#pragma once
// Shared inside the RRC user module: the mobility control filler of a handover command.

#include <cstdint>

#include "application/datastoreApplication/DsCellConfigTypes.h"
#include "application/datastoreApplication/DsSystemInfoTypes.h"
#include "platform/asn1/generated/RrcViews.h"

namespace StackRrcUser {

// MobilityControlInfo for a UE entering this cell: targetPhysCellId = the cell's physical
// cell identity, t304 ms2000, newUE-Identity = `crnti` (most significant bit first), and
// radioResourceConfigCommon with its mandatory parts only (PRACH root sequence index, the
// PUSCH common settings of SIB2, ul-CyclicPrefixLength len1). Nothing else is made present.
// Cannot fail; values outside a field's range are refused by the encoder.
void encodeUtilsPackMobilityControlInfo(asn1::rrc::MobilityControlInfo info, std::uint16_t crnti,
                                        const GBL::_DsOrvantaEnb_Sib2_Sib2Config& sib2,
                                        const GBL::_DsOrvantaEnb_CellParameters_CellParameters& cell);

}  // namespace StackRrcUser
