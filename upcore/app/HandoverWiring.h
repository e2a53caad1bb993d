#pragma once
// Wires PDCP's handover data path to its neighbours: PDCP's handover port, and GTP-U's sinks
// for forwarded G-PDUs and end markers (the program does this at start).

namespace upcore {

void installHandover();

}  // namespace upcore
