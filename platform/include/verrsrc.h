// The flag, system and type values of VS_FIXEDFILEINFO, the root block "\"
// of version information.
//
// Macros only, so both C++ (libloaderapi.h) and resource scripts (through
// rc/rc_defs.h) can include this file, as with winstyles.h.
#pragma once

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VS_FF_DEBUG 0x00000001u
#define VS_FF_PRERELEASE 0x00000002u
#define VS_FF_PATCHED 0x00000004u
#define VS_FF_PRIVATEBUILD 0x00000008u
#define VS_FF_INFOINFERRED 0x00000010u
#define VS_FF_SPECIALBUILD 0x00000020u
#define VOS_UNKNOWN 0x00000000u
#define VOS_DOS 0x00010000u
#define VOS_NT 0x00040000u
#define VOS__WINDOWS32 0x00000004u
#define VOS_DOS_WINDOWS32 0x00010004u
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u
#define VFT_DRV 0x00000003u
#define VFT_FONT 0x00000004u
#define VFT_VXD 0x00000005u
#define VFT_STATIC_LIB 0x00000007u
#define VFT2_UNKNOWN 0x00000000u
#define VFT2_DRV_PRINTER 0x00000001u
#define VFT2_DRV_KEYBOARD 0x00000002u
#define VFT2_DRV_LANGUAGE 0x00000003u
#define VFT2_DRV_DISPLAY 0x00000004u
#define VFT2_DRV_NETWORK 0x00000006u
#define VFT2_DRV_SYSTEM 0x00000007u
