// What a worker process says as it dies: a fatal signal (a bad pointer, abort(), a stack
// overflow, an allocation past its memory limit) or the server's request to explain a hang
// (SIGUSR2) makes it write, on a descriptor of its own, where its core thread was and that
// thread's backtrace, symbolised from the build's debug information, before it ends. Lines:
//   reason <what it ran into>   (only for the memory limit)
//   place <form T, component C, event E>
//   <backtrace lines>
#pragma once

namespace tarvo {

// Installs the handlers (on an alternate stack, so that an overflowed stack can still be
// reported); AFd is where reports go. Call once, on the thread whose place is reported.
void InstallCrashReport(int AFd);

} // namespace tarvo
