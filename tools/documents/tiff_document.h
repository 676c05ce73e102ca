// TIFF files read with libtiff a row at a time: a whole-page scan goes to
// the printer band by band at its own depth and is never decoded whole.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/documents/document.h"

namespace orv::documents {

// Opens a TIFF file; pages libtiff cannot hand over row by row in a form
// the bands take (tiles, palettes, samples of other sizes, a turned
// orientation, a page turned a quarter) are drawn by the document that
// fallback opens. Throws DocumentError.
std::unique_ptr<Document> OpenTiff(const std::string& path, std::function<std::unique_ptr<Document>()> fallback);

}  // namespace orv::documents
