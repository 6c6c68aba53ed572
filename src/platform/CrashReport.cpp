#include "CrashReport.h"

#include "Watchdog.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo {

namespace {
int ReportFd = -1;
// Set when app code called exit() in the middle of a request: what is still allocated then is
// the request's, not a leak, and the exit code must stay the app's.
bool ExitedFromAppCode = false;
constexpr int MaxFrames = 64;

// Only calls that a dying process can still make: write, fork, exec, waitpid.
void Put(const char* S, std::size_t N) {
  while (N > 0) {
    const ssize_t W = ::write(ReportFd, S, N);
    if (W <= 0)
      return;
    S += W;
    N -= static_cast<std::size_t>(W);
  }
}
void Put(const char* S) {
  Put(S, std::strlen(S));
}
void PutHex(uintptr_t V) {
  char B[2 + 16];
  int N = 0;
  char Digits[16];
  do {
    Digits[N++] = "0123456789abcdef"[V & 15];
    V >>= 4;
  } while (V);
  B[0] = '0';
  B[1] = 'x';
  for (int I = 0; I < N; ++I)
    B[2 + I] = Digits[N - 1 - I];
  Put(B, static_cast<std::size_t>(2 + N));
}

// A module whose file is gone (an app's private copy is removed once loaded) is still open
// to its mapping: /proc/PID/map_files/START-END names it. The range is read from
// /proc/self/maps, the line that starts at the module's base.
bool MappedFile(uintptr_t ABase, char* AOut, std::size_t ASize) {
  char Start[24];
  std::size_t L = 0;
  {
    char Digits[16];
    int N = 0;
    uintptr_t V = ABase;
    do {
      Digits[N++] = "0123456789abcdef"[V & 15];
      V >>= 4;
    } while (V);
    while (N)
      Start[L++] = Digits[--N];
    Start[L++] = '-';
  }
  const int Fd = ::open("/proc/self/maps", O_RDONLY);
  if (Fd < 0)
    return false;
  static char Buf[8192];
  std::size_t Have = 0;
  bool Found = false;
  for (;;) {
    const ssize_t R = ::read(Fd, Buf + Have, sizeof Buf - Have);
    if (R <= 0)
      break;
    Have += static_cast<std::size_t>(R);
    std::size_t LineStart = 0;
    for (std::size_t I = 0; I < Have; ++I) {
      if (Buf[I] != '\n')
        continue;
      if (I - LineStart > L && std::memcmp(Buf + LineStart, Start, L) == 0) {
        const char* Range = Buf + LineStart;
        std::size_t RangeLen = 0;
        while (Range[RangeLen] != ' ' && LineStart + RangeLen < I)
          ++RangeLen;
        // addr2line runs as a process of its own: the path names this one by its number.
        char Prefix[48] = "/proc/";
        std::size_t P = 6;
        char Digits[12];
        int N = 0;
        for (auto Pid = static_cast<unsigned>(::getpid()); Pid; Pid /= 10)
          Digits[N++] = static_cast<char>('0' + Pid % 10);
        while (N)
          Prefix[P++] = Digits[--N];
        for (char C : std::string_view("/map_files/"))
          Prefix[P++] = C;
        if (P + RangeLen + 1 <= ASize) {
          std::memcpy(AOut, Prefix, P);
          std::memcpy(AOut + P, Range, RangeLen);
          AOut[P + RangeLen] = 0;
          Found = true;
        }
        break;
      }
      LineStart = I + 1;
    }
    if (Found)
      break;
    // Keep the unfinished line for the next read.
    std::memmove(Buf, Buf + LineStart, Have - LineStart);
    Have -= LineStart;
    if (Have == sizeof Buf)
      Have = 0;
  }
  ::close(Fd);
  return Found;
}

// Runs addr2line on the frames of one module, its output going to the report.
void Symbolise(const char* AModule, uintptr_t* AOffsets, int ACount) {
  char Args[MaxFrames][24];
  char* Argv[8 + MaxFrames];
  int A = 0;
  Argv[A++] = const_cast<char*>("/usr/bin/addr2line");
  Argv[A++] = const_cast<char*>("-C");
  Argv[A++] = const_cast<char*>("-f");
  Argv[A++] = const_cast<char*>("-i");
  Argv[A++] = const_cast<char*>("-p");
  Argv[A++] = const_cast<char*>("-e");
  Argv[A++] = const_cast<char*>(AModule);
  for (int I = 0; I < ACount; ++I) {
    char* P = Args[I];
    uintptr_t V = AOffsets[I];
    char Digits[16];
    int N = 0;
    do {
      Digits[N++] = "0123456789abcdef"[V & 15];
      V >>= 4;
    } while (V);
    *P++ = '0';
    *P++ = 'x';
    while (N)
      *P++ = Digits[--N];
    *P = 0;
    Argv[A++] = Args[I];
  }
  Argv[A] = nullptr;
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::dup2(ReportFd, 1);
    ::dup2(ReportFd, 2);
    char* Env[] = {nullptr};
    ::execve(Argv[0], Argv, Env);
    ::_exit(127);
  }
  if (Pid > 0) {
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
  }
}

void WriteReport(const char* AReason) {
  if (AReason) {
    Put("reason ");
    Put(AReason);
    Put("\n");
  }
  char Place[512];
  if (CurrentWatchPlace(Place, sizeof Place) > 0) {
    Put("place ");
    Put(Place);
    Put("\n");
  }
  void* Frames[MaxFrames];
  const int N = ::backtrace(Frames, MaxFrames);
  // Each frame as its module and the offset there; return addresses point past the call.
  const char* Modules[MaxFrames];
  uintptr_t Offsets[MaxFrames], Bases[MaxFrames] = {};
  for (int I = 0; I < N; ++I) {
    Dl_info Info{};
    const auto Address = reinterpret_cast<uintptr_t>(Frames[I]) - (I > 0 ? 1 : 0);
    if (::dladdr(Frames[I], &Info) && Info.dli_fname && Info.dli_fbase) {
      Modules[I] = Info.dli_fname;
      Bases[I] = reinterpret_cast<uintptr_t>(Info.dli_fbase);
      Offsets[I] = Address - reinterpret_cast<uintptr_t>(Info.dli_fbase);
    } else {
      Modules[I] = nullptr;
      Offsets[I] = Address;
    }
  }
  // In order, one frame at a time; the first two are this handler's own.
  static char Mapped[128];
  for (int I = 2; I < N; ++I) {
    if (Modules[I] && Modules[I][0] == '/') {
      const char* File = Modules[I];
      if (::access(File, R_OK) != 0 && MappedFile(Bases[I], Mapped, sizeof Mapped))
        File = Mapped;
      Symbolise(File, &Offsets[I], 1);
      continue;
    }
    Put(Modules[I] ? Modules[I] : "?");
    Put(" ");
    PutHex(Offsets[I]);
    Put("\n");
  }
}

void OnFatal(int ASignal) {
  WriteReport(nullptr);
  // The handler was reset on entry: the signal now ends the process as it would have.
  if (ASignal == SIGUSR2)
    ASignal = SIGKILL;
  ::signal(ASignal, SIG_DFL);
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, ASignal); // blocked while its handler runs
  ::sigprocmask(SIG_UNBLOCK, &Set, nullptr);
  ::raise(ASignal);
  ::_exit(128 + ASignal);
}

void OnNoMemory() {
  // Reported as the memory limit, then ended with its backtrace: a worker that caught its
  // own allocation failure would go on holding whatever it had allocated.
  WriteReport("the memory limit");
  ::signal(SIGABRT, SIG_DFL);
  std::abort();
}
} // namespace

void InstallCrashReport(int AFd) {
  ReportFd = AFd;
  // The unwinder loads on first use; not inside a handler.
  void* Warm[2];
  ::backtrace(Warm, 2);
  static char* Stack = static_cast<char*>(std::malloc(256 * 1024));
  stack_t Alt{};
  Alt.ss_sp = Stack;
  Alt.ss_size = 256 * 1024;
  ::sigaltstack(&Alt, nullptr);
  struct sigaction Act {};
  Act.sa_handler = OnFatal;
  Act.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&Act.sa_mask);
  for (int S : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGUSR2})
    ::sigaction(S, &Act, nullptr);
  std::set_new_handler(OnNoMemory);
  // exit() from app code ends the worker without a signal: it is reported all the same.
  std::atexit([] {
    char Place[8];
    if (CurrentWatchPlace(Place, sizeof Place) > 0) {
      WriteReport(nullptr);
      ExitedFromAppCode = true;
    }
  });
}

} // namespace tarvo

// The leak checker of sanitized builds asks this before its check at exit.
extern "C" int __lsan_is_turned_off() {
  return tarvo::ExitedFromAppCode ? 1 : 0;
}
