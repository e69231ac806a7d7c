// The processes started with a time limit: bounded work of ours (a certificate import, say) that
// must not outlive the program that started it. A tool stuck on a locked or vanished database
// would otherwise spin on after the agent has exited or restarted, with nobody left to end it.
#pragma once

#include <sys/types.h>

#include <functional>

namespace platform::bounded_children {

// Runs `spawn` and records the child it started, unless the program is ending; then nothing is
// started. False when nothing was started.
bool Start(const std::function<bool(pid_t&)>& spawn, pid_t& pid);

// The child has ended or been killed; called before it is reaped, while its pid is still ours.
void Forget(pid_t pid);

// Kills every recorded child and starts no more. Runs by itself when the program exits.
void EndAll();

}  // namespace platform::bounded_children
