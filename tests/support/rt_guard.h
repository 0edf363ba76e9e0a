// Guard for test programs that start the SDK reactor: as root its workers may get
// SCHED_FIFO, and a worker that spins would then starve the machine. The guard limits the
// CPU time a real-time thread may use without blocking (RLIMIT_RTTIME): past the soft
// limit the kernel sends SIGXCPU, which ends the program; past the hard one, SIGKILL.
// Threads with a normal policy are not affected. The shared test main installs it.
#pragma once

// Returns true when the limit is in place.
bool ostrelInstallRealtimeGuard();
