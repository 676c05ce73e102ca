# Writes OUTPUT, a C++ source that defines the page's style sheet and script
# from CSS and JS as raw string literals.
file(READ ${CSS} css)
file(READ ${JS} js)
foreach(text IN ITEMS "${css}" "${js}")
  string(FIND "${text}" ")orvasset\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "an asset holds the raw string delimiter")
  endif()
endforeach()
file(WRITE ${OUTPUT} "// Made by embed_assets.cmake from assets/ui.css and assets/ui.js.\n#include \"tools/ui/assets.h\"\n\nnamespace orv::ui {\n\nconst std::string_view kStyleSheet = R\"orvasset(${css})orvasset\";\nconst std::string_view kScript = R\"orvasset(${js})orvasset\";\n\n}  // namespace orv::ui\n")
