#pragma once
// What the stand-in driver library offers beyond the vendor's 23 entry points,
// for tests that load it. Its entry points carry the vendor's C names and are
// backed by a simulated bus whose knobs come from the environment variable
// VORN_SIM ("fw=3.55,adapters=2"), read at the first call. It runs in real
// time.

#include <cstdint>

extern "C" {

// The reason for the library's last failure ("" when none), and whether it
// was an adapter that vanished. The text stays valid until the next call.
const char* VornSim_LastErrorText();
int VornSim_LastErrorWasDeviceGone();
// Starts a fresh bus with these knobs (nullptr: VORN_SIM again); open handles
// become invalid. Answers 0, or -1 for bad knobs (see VornSim_LastErrorText).
int VornSim_Restart(const char* knobs);
// Pulls adapter `index`'s cable. Answers 0, or -1 when there is no such adapter.
int VornSim_Unplug(int index);
}
