// Numbers of the Time tool's texts (strings.inc beside this file).
#pragma once

namespace tralbex::time_text {

inline constexpr unsigned kDescription = 1243;
inline constexpr unsigned kColumnName = 19100;  // .. 19104: the five column titles
inline constexpr unsigned kTimeDate = 19105;
inline constexpr unsigned kSeconds = 19106;
inline constexpr unsigned kHours = 19107;
inline constexpr unsigned kSuccess = 19108;
inline constexpr unsigned kFailedResolve = 19109;
inline constexpr unsigned kNoResponse = 19110;
inline constexpr unsigned kUnknown = 19111;
inline constexpr unsigned kUpdating = 19112;
inline constexpr unsigned kSuspended = 19113;
inline constexpr unsigned kLocalTime = 19114;
inline constexpr unsigned kServerLabel = 19115;
inline constexpr unsigned kOffsetLabel = 19116;
inline constexpr unsigned kSyncBox = 19117;
inline constexpr unsigned kJobTitle = 19118;
inline constexpr unsigned kMenuUpdate = 19120;
inline constexpr unsigned kMenuSync = 19121;
inline constexpr unsigned kMenuStopItem = 19122;
inline constexpr unsigned kMenuStartItem = 19123;
inline constexpr unsigned kMenuStopAll = 19124;
inline constexpr unsigned kMenuStartAll = 19125;
inline constexpr unsigned kMenuRemove = 19126;
inline constexpr unsigned kClockNeedsPrivilege = 19130;
inline constexpr unsigned kClockSetFailed = 19131;
inline constexpr unsigned kSetFailedResolve = 19140;
inline constexpr unsigned kSetNoResponse = 19141;
inline constexpr unsigned kSetDone = 19142;
inline constexpr unsigned kSetDryRun = 19144;
inline constexpr unsigned kSetBadOffset = 19145;
inline constexpr unsigned kSetNotSet = 19146;
inline constexpr unsigned kSetBadProtocol = 19147;
inline constexpr unsigned kProtocolLabel = 19150;
inline constexpr unsigned kProtocolTime = 19151;
inline constexpr unsigned kProtocolSntp = 19152;
inline constexpr unsigned kKissOfDeath = 19153;
inline constexpr unsigned kUnsynchronised = 19154;
inline constexpr unsigned kBadReply = 19155;
inline constexpr unsigned kSntpSuccess = 19156;
inline constexpr unsigned kMilliseconds = 19157;
inline constexpr unsigned kShortAnswer = 19158;

}  // namespace tralbex::time_text
