#pragma once

// What the end-to-end tables share: a case (a run and the exact bytes it must give), the
// interpreter's own lines around a program's output, and the engines a case runs on in process.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "console/console.h"
#include "e2e_harness.h"
#include "interp/run.h"

namespace e2e {

/// A line of the interpreter, which ends in CR LF.
inline std::string Line(const std::string& text) { return text + "\r\n"; }

/// The output of a run of |file| that ends in the orderly way, around what |body| shows.
inline std::string Completed(const std::string& body, const std::string& file = "code.txt") {
  return Line("Executing " + file) + Line("") + body + Line("") + Line("") +
         Line("Execution complete.") + ">";
}

struct Case {
  std::string name;
  Invocation how;
  std::string out;
  std::string err = "";
  int status = 0;
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct EngineChoice {
  const char* name;
  stackrun::Engine engine;
  int64_t budget;  ///< negative: no counting
};

/// The plain loop, the fast loop counting instructions (as under a step budget) and the fast
/// loop without counting (which runs the fused idioms).
constexpr EngineChoice kEngines[] = {
    {"plain", stackrun::Engine::kPlain, -1},
    {"fast counted", stackrun::Engine::kFast, std::numeric_limits<int64_t>::max()},
    {"fast", stackrun::Engine::kFast, -1},
};

/// Runs |c| in process on every engine of kEngines, each of which must give its exact bytes.
inline void ExpectSameBytesOnEveryEngine(const Case& c) {
  for (const EngineChoice& choice : kEngines) {
    stackrun::MemoryStreams streams(c.how.input);
    stackrun::Console console(streams);
    stackrun::Machine m(console);
    m.engine = choice.engine;
    m.stepBudget = choice.budget;
    EXPECT_EQ(stackrun::RunSource(m, c.how.program), c.status) << choice.name;
    EXPECT_EQ(streams.out(), c.out) << choice.name;
    EXPECT_EQ(streams.err(), c.err) << choice.name;
  }
}

}  // namespace e2e
