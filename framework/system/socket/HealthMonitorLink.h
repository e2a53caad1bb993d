#pragma once
// The health-monitor link of the reactors, over the socket service.
//
// Each reactor whose latency is above 0 holds its own TCP connection to a monitor on
// 127.0.0.1, announces itself ("S", latency, "Reactor", id, NUL) and answers every report
// request ("R" NUL) with "G" NUL once its thread reaches the request in its queue. The
// scheduler knows the link only through its MonitorLink interface (ScheduleInternal.h);
// the socket service installs this implementation when it starts, just before it asks the
// scheduler to start monitoring.

#include <cstdint>

#include "framework/system/message/GblMessage.h"
#include "framework/system/socket/SocketTypes.h"

namespace SysSchedule {

// Makes this link the scheduler's. Idempotent, can't fail.
void installHealthMonitorLink();

// The health monitor's TCP port on 127.0.0.1 (5300); tests point it elsewhere.
void setHealthMonitorPort(std::uint16_t port);

// The link's data callback (run on the socket channel's reactor thread) and the routing of
// the system messages it makes to the reactor that owns the link. (The connect answers
// have one callback per reactor, inside HealthMonitorLink.cpp.) routeMessase takes
// `message` over in every case.
void dataIndCallback(GBL::ChannelId_e channel, GBL::SysSock_dataInd_t const& indication);
void routeMessase(std::uint16_t socketId, std::uint16_t socketIdNew, GBL::Message* message);

}  // namespace SysSchedule
