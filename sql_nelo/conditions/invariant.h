// Invariants: contracts inside the library that no caller's input can break. The checks
// stay on in release builds. A broken invariant is a fault of the library, not of its
// caller, so it is reported loudly and through the bugcheck path: one line
// "%NELO-F-INVARIANT, <file>:<line>: <what>" on the interim output, then NELO$_BUGCHECK
// is stopped, which the handler chain and at last the last-chance handler see as any
// other bugcheck (exit status 4). Bad input never reaches these checks: it gets a status.
#ifndef NELO_CONDITIONS_INVARIANT_H
#define NELO_CONDITIONS_INVARIANT_H

// Checks that condition holds; when it does not, reports the invariant and does not return
// (an establisher's handler may still unwind past the caller).
#define NELO_INVARIANT(condition)                                     \
  (__builtin_expect(static_cast<bool>(condition), 1)                  \
       ? static_cast<void>(0)                                         \
       : ::nelo::conditions::invariant_broken(__FILE__, __LINE__, #condition))

// Marks a place the code cannot reach (what says which state that would be).
#define NELO_UNREACHABLE(what) ::nelo::conditions::invariant_broken(__FILE__, __LINE__, what)

namespace nelo::conditions {

// Reports the broken invariant and stops NELO$_BUGCHECK. A second invariant broken on
// the same thread while the first is being reported ends the process at once (status 4).
[[noreturn]] void invariant_broken(const char* file, int line, const char* what);

}  // namespace nelo::conditions

#endif
