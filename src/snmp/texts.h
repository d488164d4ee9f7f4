// Numbers of the SNMP tool's texts (strings.inc holds the texts).
#pragma once

namespace tralbex {

inline constexpr unsigned kTextSnmpDefaultCommunity = 226;
inline constexpr unsigned kTextSnmpDescription = 1239;
inline constexpr unsigned kTextSnmpCaption = 7000;
inline constexpr unsigned kTextSnmpReturnCode = 7001;
inline constexpr unsigned kTextSnmpReturnNumber = 7002;
inline constexpr unsigned kTextSnmpUnknownObject = 7003;
inline constexpr unsigned kTextSnmpResolveFailed = 7004;
inline constexpr unsigned kTextSnmpNoAddress = 7005;
inline constexpr unsigned kTextSnmpInvalidAddress = 7006;
inline constexpr unsigned kTextSnmpCancelled = 7007;
inline constexpr unsigned kTextSnmpJobTitle = 7008;
inline constexpr unsigned kTextSnmpMalformed = 7009;
inline constexpr unsigned kTextSnmpCut = 7010;
inline constexpr unsigned kTextSnmpIgnored = 7011;
inline constexpr unsigned kTextSnmpAddressLabel = 7020;
inline constexpr unsigned kTextSnmpCommunityLabel = 7021;
inline constexpr unsigned kTextSnmpWhatLabel = 7022;
inline constexpr unsigned kTextSnmpGet = 7023;
inline constexpr unsigned kTextSnmpGetNext = 7024;
inline constexpr unsigned kTextSnmpWalk = 7025;
inline constexpr unsigned kTextSnmpMonitor = 7026;
inline constexpr unsigned kTextSnmpDelay = 7027;
inline constexpr unsigned kTextSnmpVersionLabel = 7028;
inline constexpr unsigned kTextSnmpSelectorCaption = 7030;
inline constexpr unsigned kTextSnmpObjectIdLabel = 7031;
inline constexpr unsigned kTextSnmpInstanceLabel = 7032;

}  // namespace tralbex
