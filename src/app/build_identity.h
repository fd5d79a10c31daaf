// The identity of this build: its version and the commit it was built from. A replay
// carries the identity of the build that recorded it, since only the same code and data
// play it back exactly.
#pragma once

const char* buildIdentity();
