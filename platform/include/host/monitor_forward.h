// The functions of a print monitor's MONITOR table, made from the members of
// the one monitor object of its module: the same parameters and the member's
// result, inside the export guard (an exception gives FALSE with the error
// given, or the last error the member had set with kKeepLastError).
//
//   PortMonitor monitor;
//   template <auto Method>
//   using Forward = platform::base::MonitorForward<&monitor, Method>;
//   MONITOREX table = {MONITOREX_SIZE_32BIT, {Forward<&PortMonitor::EnumPorts>::Call, ...}};
#pragma once

#include "platform/include/host/export_guard.h"

namespace platform::base {

template <auto* Object, auto Method, DWORD Error = ERROR_NOT_ENOUGH_MEMORY>
struct MonitorForward;

// The member may be one of a base class of the object's.
template <class O, O* Object, class C, class... Args, BOOL (C::*Method)(Args...), DWORD Error>
struct MonitorForward<Object, Method, Error> {
  static BOOL WINAPI Call(Args... args) {
    return ExportGuard(BOOL{FALSE}, [&] { return (Object->*Method)(args...); }, ExportPolicy{.error = Error});
  }
};

}  // namespace platform::base
