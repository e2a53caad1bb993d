#pragma once
// Sending an encoded DL-DCCH message through the user-plane core's PDCP, for the UE
// procedures of the RRC user module.

#include "application/stacks/cavium/cavium/asn1/Asn1Utils.h"
#include "application/stacks/cavium/rrcuser/RrcUserConnection.h"

namespace StackRrcUser {

// One PDCP data request (0x3014): the filled 5-byte header and the `encoded` PDU, under
// ChannelId_stacksRrc. RESULT_FAILURE ("sendPdcpDataReq failed") when the ring refuses it.
GBL::CmnResult sendDlDcch(unsigned char (&header)[kPdcpDataHeaderBytes], GBL::Asn1Buff& encoded);

}  // namespace StackRrcUser
