// The whole host bus: ids, commands, events and the main-thread queue.
#ifndef VZ_PLATFORM_BUS_BUS_H_
#define VZ_PLATFORM_BUS_BUS_H_

#include "platform/bus/bus_id.h"
#include "platform/bus/command_manager.h"
#include "platform/bus/event_manager.h"

#endif  // VZ_PLATFORM_BUS_BUS_H_
