// Fuzz target for the resource compiler: any script either compiles to a
// blob the reader accepts or fails with a CompileError.
#include <string_view>

#include "platform/modules/rc_compiler.h"
#include "platform/modules/resource_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace rc = platform::modules::rc;
  rc::Options options;
  options.inputName = "fuzz.rc";
  try {
    rc::Output out = rc::Compile(std::string_view(reinterpret_cast<const char*>(data), size), options);
    if (!platform::modules::ResourceDirectory::Parse(out.blob)) __builtin_trap();
  } catch (const rc::CompileError&) {
  }
  return 0;
}
