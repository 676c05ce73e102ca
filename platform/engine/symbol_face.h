// The window system's own symbol face: a small TrueType font built in
// memory with the arrow glyphs that buttons and menus draw, found under the
// face name "Marlett" (compared ignoring case) without asking fontconfig.
#pragma once

#include <string_view>
#include <vector>

namespace platform::engine {

bool IsSymbolFaceName(std::string_view family);
// The font file, built once; it stays for the life of the process (FreeType
// reads a memory face in place).
const std::vector<unsigned char>& SymbolFaceBytes();

// Characters of the face: the four scroll arrows and the menu arrow.
inline constexpr char16_t kSymbolArrowLeft = u'3';
inline constexpr char16_t kSymbolArrowRight = u'4';
inline constexpr char16_t kSymbolArrowUp = u'5';
inline constexpr char16_t kSymbolArrowDown = u'6';
inline constexpr char16_t kSymbolMenuArrow = u'8';

}  // namespace platform::engine
