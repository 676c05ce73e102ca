// Which build of the settings library this is: ORV_SETTINGS_KERNEL_MODE is
// 1 for the kernel-mode build linked into PLOTKM (printer data through the
// engine, no writes, no texts) and 0 for the user-mode build of PLOTUI and
// PLOTUM. Private to the library's sources.
#pragma once

#ifndef ORV_SETTINGS_KERNEL_MODE
#error "the settings library is built with ORV_SETTINGS_KERNEL_MODE set to 0 or 1"
#endif

namespace orv::settings {
inline constexpr bool kKernelMode = ORV_SETTINGS_KERNEL_MODE != 0;
}
