#pragma once
// Wireshark's UDP framings of LTE PDUs, IPv4/UDP wrapping and a raw-IP capture file (see
// platform/capture/LteCapture.h), by the names core 2's code and tests call them.

#include "platform/capture/LteCapture.h"

namespace l2phy {

using LteCapture::Frame;
using LteCapture::ipUdp;
using LteCapture::PdcpFrameInfo;
using LteCapture::pdcpLteFrame;
using LteCapture::RlcFrameInfo;
using LteCapture::rlcLteFrame;
using LteCapture::writePcap;

}  // namespace l2phy
