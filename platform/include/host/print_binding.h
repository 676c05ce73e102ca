// The spooler bound to the graphics engine: CreateDCW finds a printer's
// driver through its registered driver, and a printer DC's document is a
// spooler job (StartDocW starts it, EngWritePrinter writes into it, EndDoc
// accepts and despools it).
#pragma once

namespace platform::spooler {

// Installs the engine's printer resolver and print sink; UnbindEngine
// removes them again.
void BindEngine();
void UnbindEngine();

}  // namespace platform::spooler
