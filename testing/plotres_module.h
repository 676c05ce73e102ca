// PLOTRES.DLL as the dialog and resource tests load it: the built file copied
// into the printer driver directory of the test's root and loaded from there,
// where PLOTUI and PLOTUM find it.
//
// Only header: the tests that use it link the module loader already.
#pragma once

#include "platform/include/host/modules.h"
#include "platform/include/host/test_root.h"
#include "testing/paths.h"

namespace orv::testing {

// The loaded module; empty (and the last error set) when it cannot be loaded.
inline platform::modules::UniqueModule LoadInstalledPlotres(const platform::files::ScopedTestRoot& root) {
  CopyBuiltFile("PLOTRES.DLL", DriverDir(root));
  return platform::modules::UniqueModule(
      LoadLibraryW(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\2\\PLOTRES.DLL"));
}

}  // namespace orv::testing
