// Test support: a port monitor whose ports follow a script. It records what
// the language monitor does to the port and answers each PJL INFO query
// written to it with the read results the test gave for that query.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/include/host/base.h"
#include "platform/include/winsplp.h"

namespace orv::pjlmon::testing {

// One ReadPort result.
struct ReadStep {
  BOOL ok = TRUE;
  std::string bytes;
  DWORD error = ERROR_SUCCESS;
};

// Splits a reply into reads of at most size bytes.
inline std::vector<ReadStep> Pieces(const std::string& reply, size_t size) {
  std::vector<ReadStep> steps;
  for (size_t at = 0; at < reply.size(); at += size) steps.push_back({TRUE, reply.substr(at, size)});
  return steps;
}

class ScriptedPort {
 public:
  // Replies by INFO category ("CONFIG"): queued when that query is written.
  std::map<std::string, std::vector<ReadStep>> replies;
  // A read with nothing queued: fails with ERROR_SEM_TIMEOUT, or succeeds
  // with no data when emptyReadsSucceed.
  bool emptyReadsSucceed = false;
  // The write of the query at this position (0 = first) fails; -1: none.
  int failQueryWrite = -1;
  BOOL openOk = TRUE;
  DWORD portType = PORT_TYPE_WRITE | PORT_TYPE_READ;  // as EnumPorts level 2 reports it
  BOOL startOk = TRUE;
  DWORD startError = ERROR_SUCCESS;
  BOOL endOk = TRUE;
  DWORD endError = ERROR_SUCCESS;

  void ClearEvents() {
    std::lock_guard lock(m);
    events.clear();
    queries.clear();
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(m);
    return events;
  }
  std::string JobBytes() {
    std::lock_guard lock(m);
    return jobBytes;
  }
  std::vector<std::string> Queries() {
    std::lock_guard lock(m);
    return queries;
  }
  // While closed, ReadPort waits; Open lets the reads go on.
  void CloseGate() {
    std::lock_guard lock(m);
    gateClosed = true;
  }
  void OpenGate() {
    {
      std::lock_guard lock(m);
      gateClosed = false;
    }
    cv.notify_all();
  }
  // Waits until an event beginning with prefix has been recorded.
  bool WaitForEvent(const std::string& prefix, int timeoutMs = 5000) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& e : events) {
        if (e.rfind(prefix, 0) == 0) return true;
      }
      return false;
    });
  }

  // ---- the port monitor's side ----
  void Record(std::string event) {
    {
      std::lock_guard lock(m);
      events.push_back(std::move(event));
    }
    cv.notify_all();
  }

  BOOL Write(const BYTE* data, DWORD size, DWORD* written) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_lock lock(m);
    size_t at = bytes.find("@PJL INFO ");
    if (at != std::string::npos) {
      size_t end = bytes.find("\r\n", at);
      std::string category = bytes.substr(at + 10, end - at - 10);
      int index = static_cast<int>(queries.size());
      queries.push_back(category);
      events.push_back("query:" + category);
      cv.notify_all();
      if (index == failQueryWrite) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
      }
      for (const ReadStep& s : replies[category]) pending.push_back(s);
    } else {
      jobBytes += bytes;
      events.push_back("write");
    }
    *written = size;
    return TRUE;
  }

  BOOL Read(BYTE* buffer, DWORD size, DWORD* read) {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return !gateClosed; });
    *read = 0;
    if (pending.empty()) {
      if (emptyReadsSucceed) return TRUE;
      SetLastError(ERROR_SEM_TIMEOUT);
      return FALSE;
    }
    ReadStep& step = pending.front();
    DWORD n = static_cast<DWORD>(std::min<size_t>(size, step.bytes.size()));
    std::copy_n(step.bytes.data(), n, buffer);
    *read = n;
    step.bytes.erase(0, n);
    BOOL ok = step.ok;
    DWORD error = step.error;
    if (step.bytes.empty()) pending.pop_front();
    if (!ok) SetLastError(error);
    return ok;
  }

 private:
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  std::vector<std::string> queries;
  std::string jobBytes;
  std::deque<ReadStep> pending;
  bool gateClosed = false;
};

// The MONITOR table of the scripted port monitor. OpenPort finds the port
// by name among those registered with Ports(); the port handle is the
// ScriptedPort itself.
inline std::map<std::u16string, ScriptedPort*>& Ports() {
  static std::map<std::u16string, ScriptedPort*> ports;
  return ports;
}

inline MONITOR ScriptedMonitor() {
  MONITOR m{};
  m.pfnOpenPort = [](LPWSTR name, PHANDLE handle) -> BOOL {
    auto it = Ports().find(std::u16string(platform::base::View(name)));
    if (it == Ports().end() || !it->second->openOk) {
      SetLastError(ERROR_UNKNOWN_PORT);
      return FALSE;
    }
    it->second->Record("open");
    *handle = it->second;
    return TRUE;
  };
  m.pfnStartDocPort = [](HANDLE h, LPWSTR, DWORD jobId, DWORD level, LPBYTE) -> BOOL {
    auto* port = static_cast<ScriptedPort*>(h);
    port->Record("start:" + std::to_string(jobId) + ":" + std::to_string(level));
    if (!port->startOk) SetLastError(port->startError);
    return port->startOk;
  };
  m.pfnWritePort = [](HANDLE h, LPBYTE data, DWORD size, LPDWORD written) -> BOOL {
    return static_cast<ScriptedPort*>(h)->Write(data, size, written);
  };
  m.pfnReadPort = [](HANDLE h, LPBYTE data, DWORD size, LPDWORD read) -> BOOL {
    return static_cast<ScriptedPort*>(h)->Read(data, size, read);
  };
  m.pfnEndDocPort = [](HANDLE h) -> BOOL {
    auto* port = static_cast<ScriptedPort*>(h);
    port->Record("end");
    if (!port->endOk) SetLastError(port->endError);
    return port->endOk;
  };
  m.pfnClosePort = [](HANDLE h) -> BOOL {
    static_cast<ScriptedPort*>(h)->Record("close");
    return TRUE;
  };
  // Level 2 only: the port names and kinds, names in the same buffer.
  m.pfnEnumPorts = [](LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) -> BOOL {
    if (level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    DWORD bytes = static_cast<DWORD>(Ports().size() * sizeof(PORT_INFO_2W));
    for (const auto& [name, port] : Ports()) bytes += static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR));
    *needed = bytes;
    *returned = 0;
    if (size < bytes || buffer == nullptr) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    auto* info = reinterpret_cast<PORT_INFO_2W*>(buffer);
    auto* text = reinterpret_cast<WCHAR*>(buffer + Ports().size() * sizeof(PORT_INFO_2W));
    for (const auto& [name, port] : Ports()) {
      *info = PORT_INFO_2W{};
      info->pPortName = text;
      info->fPortType = port->portType;
      text = std::copy(name.begin(), name.end(), text);
      *text++ = u'\0';
      ++info;
      ++*returned;
    }
    return TRUE;
  };
  return m;
}

}  // namespace orv::pjlmon::testing
