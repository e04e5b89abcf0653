// Snapshots of the graphics screen as 8-bit indexed PNGs (snapshot.cpp; the page saves its
// own, web/snapshot.cpp).
#pragma once
#include <cstddef>

// The visible screen of the current graphics mode as an 8-bit indexed PNG: into
// QEL_SNAPSHOT_DIR as the next NNNN.png after those already there (false when unset, not in
// a graphics mode, or the file cannot be written), or to a given path.
bool snapshot_take();
bool snapshot_to(const char* path);

// The snapshot due at exit (a graphics mode shown, QEL_SNAPSHOT_DIR set), taken now; none is
// then taken at exit unless a graphics mode is set again. False when it was due and could
// not be written.
bool snapshot_exit();
// Whether every snapshot so far was written.
bool snapshots_written();

// Within the host: the snapshot at exit armed by a graphics mode; the view's snapshot key,
// the published frame into QEL_SNAPSHOT_DIR or the current folder; the snapshot being
// written under a temporary name removed, for the end by a signal, so safe in a signal
// handler (one unlink).
void snapshot_arm();
bool snapshot_key(char* message, size_t size);
void snapshot_abandon();
