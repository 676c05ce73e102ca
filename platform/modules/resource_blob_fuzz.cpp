// Fuzz target for the resource blob reader and the parsers of what it holds:
// the directory, string-table blocks, dialog and menu templates, icon groups
// and version information. Built for libFuzzer with clang and ORV_FUZZ=ON,
// otherwise linked with fuzz_driver.cpp, which replays the checked-in inputs.

#include <cstring>
#include <vector>

#include "platform/include/host/modules.h"
#include "platform/modules/resource_blob.h"
#include "platform/modules/resource_types.h"
#include "platform/include/host/resources.h"

using namespace platform::modules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<BYTE> blob(data, data + size);  // owned and aligned, as a module's copy is
  auto directory = ResourceDirectory::Parse(blob);
  if (!directory) return 0;
  for (const ResourceRecord& record : directory->Records()) {
    if (!record.type.IsId()) continue;
    switch (record.type.id) {
      case kRtString:
        for (UINT i = 0; i < 16; ++i) (void)StringInBlock(record.data, i);
        break;
      case kRtDialog: (void)ParseDialogTemplate(record.data); break;
      case kRtMenu: (void)ParseMenuTemplate(record.data); break;
      case kRtVersion: {
        // VerQueryValue trusts the root's wLength as Windows does; give it a
        // block that long.
        WORD length = 0;
        if (!ReadWord(record.data, 0, length) || length > record.data.size()) break;
        std::vector<BYTE> block(record.data.begin(), record.data.end());
        LPVOID value = nullptr;
        UINT valueLength = 0;
        for (LPCWSTR path :
             {u"\\", u"\\StringFileInfo\\040904b0\\ProductVersion", u"\\VarFileInfo\\Translation"}) {
          if (VerQueryValueW(block.data(), path, &value, &valueLength)) {
            volatile BYTE sink = valueLength ? static_cast<BYTE*>(value)[0] : 0;
            (void)sink;
          }
        }
        break;
      }
      default: break;
    }
  }
  return 0;
}
