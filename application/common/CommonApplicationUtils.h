#pragma once
// Common application utilities: stateless conversions shared by the modules of cellcore.
//
//   GBL::PlmnIdStr plmn;
//   if (GBL::cmnStringToPlmnIdStr("310260", plmn) == 0) ...   // MCC 310, MNC 260
//   GBL::FrequencyInfo f;
//   GBL::cnvUlEarfcnToFrequency(19575, f);                      // 18425 / 17475 (100 kHz)
//   unsigned int cell;
//   if (GBL::cmnGetDefaultCellId(cell) == 0) ...                // first available cell id
//
// Every function runs on the caller's thread and keeps no state; results are 0 (success) or
// 1 (failure) unless a function says otherwise. Lines go to FRM_CMN.
//
// PLMN forms: the PLMN text (MCC digits then MNC digits, "00101" or "310260"); the record
// GBL::PlmnIdStr (digit values, mnc3 0 for a two-digit MNC; NetworkbufferTypes.h); the six-character local form (positions 1..6: MCC2 MCC1
// {F|MNC1} MCC3 {MNC2|MNC3} {MNC1|MNC2}; "00F110", "132006"); the three octets of a PLMN
// identity in the order of 3GPP TS 24.008 (MCC2 MCC1 | MNC3-or-F MCC3 | MNC2 MNC1).
// Every input text is checked: a PLMN text is 5 or 6 decimal digits, a local form is exactly
// six characters, all decimal digits but position 3, which is a digit or the filler; the
// filler is "F" or "f" in every conversion alike.

#include <cstdint>

#include "application/datastoreApplication/DsRecordTypes.h"
#include "application/networkbuffer/NetworkbufferTypes.h"
#include "framework/common/GblBase.h"
#include "framework/common/IpAddress.h"

namespace GBL {

struct DsApplicationLocalPlmnIdType {
  char plmnId[255];  // the six-character local form and its terminator
};

// Carrier frequencies in units of 100 kHz (18425 is 1842.5 MHz).
struct FrequencyInfo {
  std::uint16_t dlFrequency;
  std::uint16_t ulFrequency;
};

// PLMN text to record. 1 (record untouched) for a text that is not 5 or 6 decimal digits.
std::uint32_t cmnStringToPlmnIdStr(char const* plmnText, PlmnIdStr& plmnId);
// PLMN text to local form; `length` is the size of the buffer holding the text (the text
// must end inside it). 1 (local form untouched) for a text that is not 5 or 6 digits.
std::uint32_t cmnStringToDSPlmnId(char const* plmnText, unsigned long length, DsApplicationLocalPlmnIdType& dsPlmnId);
// Record to local form. Digits above 9 or an MNC length other than 2 or 3 give an empty
// local form (logged). Can't fail otherwise.
void cmnPlmnIdStrCnvToDsPlmnId(DsApplicationLocalPlmnIdType& dsPlmnId, PlmnIdStr const& plmnId);
// Local form to record. A malformed local form leaves the record zeroed (logged).
void cmnDsPlmnIdCnvToPlmnIdStr(PlmnIdStr& plmnId, DsApplicationLocalPlmnIdType const& dsPlmnId);

// Uplink EARFCN to the carrier frequencies of its band (36 bands of TS 36.101 table
// 5.7.3-1). 1 (record untouched) when no band covers the EARFCN.
std::uint32_t cnvUlEarfcnToFrequency(std::uint16_t ulEarfcn, FrequencyInfo& frequencies);
// The first cell identity of the S1 configuration's available cells. 1 (argument untouched)
// when the list cannot be read (logged) or is empty.
std::uint32_t cmnGetDefaultCellId(unsigned int& cellId);
// Big-endian bytes to a number; a count of 0 or above 8 gives 0.
std::uint64_t cnvByteArrayToUint64(unsigned char const* bytes, unsigned char count);

// IPv4 or IPv6 record (network order) to the datastore text (IPv4 for kind 3). 1 for kind
// 0 ("Invalid ipAddress.type %u") or a text that cannot be formed.
std::uint32_t cnvIpAddressToDsCommonIpAddressN(IpAddressN const& address, DsOrvantaGeneralTypes_Ip_address& text);

}  // namespace GBL

// ---- free functions of the unit ----

// Local form to PLMN text into a buffer of `size` bytes: 1 (buffer untouched) below 6
// bytes or when the text and its terminator do not fit; 1 with "Bad PLMID retrieved from
// DB" (buffer zeroed) for a malformed local form.
std::uint32_t cmnDSPlmnIdToString(char const* dsPlmnId, char* plmnText, unsigned long size);
// Local form to three octets in TS 24.008 order. 1 (octets untouched) for a malformed
// local form.
std::uint32_t cmnDsPlmnIdCnvToBcd(unsigned char* octets, char const* dsPlmnId);

// Downlink EARFCN to duplex mode (0 TDD, 1 FDD) and uplink EARFCN, checked against the
// caller's band index (1..9 of the downlink table). 1 (outputs untouched) otherwise.
std::uint32_t cnvDlEarfcnToRFInfo(unsigned int dlEarfcn, int& bandIndex, unsigned int& duplexMode,
                                  unsigned int& ulEarfcn);
std::uint32_t cnvByteArrayToUint32(unsigned char const* bytes, unsigned char count);
void cnvUint32ToByteArray(unsigned int value, unsigned char* bytes);

// inet_ntop / inet_pton wrappers (IPv4 in network byte order).
std::uint32_t localInet4Ntop(GBL::IpAddressN const& address, char* text, unsigned char size);
std::uint32_t localInet6Ntop(GBL::IpAddressN const& address, char* text, unsigned char size);
std::uint32_t localInet4Pton(char const* text, unsigned int* address);
std::uint32_t localInet6Pton(char const* text, unsigned char* address);
// Datastore text to record (IPv4 in host order). The kind and address change only when the
// text parses; 1 otherwise.
std::uint32_t cnvDsCommonIpAddressToIpAddressH(GBL::DsOrvantaGeneralTypes_Ip_address const& text,
                                               GBL::IpAddressH& address);
std::uint32_t cnvIpAddressToDsCommonIpAddressH(GBL::IpAddressH const& address, GBL::DsOrvantaGeneralTypes_Ip_address& text);

// "a.b.c.d[:port]" or "[v6][:port]" into a buffer of `stringSize` bytes (port 0: none).
std::uint32_t cnvIpAddressNToHttpHostString(GBL::IpAddressN const& address, unsigned int portNumber,
                                            char* httpHostString, unsigned char stringSize);
// "[http://]host[:port][/uri]" (host: IPv4, name, or [IPv6]) to address, port and URI.
// Refused (1, "could not convert ipAdress: <%s>"): another scheme ("https://", "ftp://"),
// a port that is not 1..65535 digits, a text of 256 characters or more, a host that does
// not resolve. Outputs: the port is 0 and the URI empty unless the whole text was accepted.
std::uint32_t cnvTr069IpAddressToIpAddressN(char const* ipStr, GBL::IpAddressN& ipAddress, unsigned short& portNumber,
                                            char* uriString, unsigned long uriStringSize);
