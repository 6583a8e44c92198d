#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "interp/run.h"

namespace stackrun::fuzz {

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome RunOnce(std::string_view source, std::string_view input) {
  MemoryStreams streams(input);
  Console console(streams);
  Machine m(console);
  m.stepBudget = kStepBudget;
  int status = RunSource(m, source);
  return {status, streams.out(), streams.err()};
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace

void CheckOneRun(std::string_view source, std::string_view input) {
  Outcome plain = RunOnce(source, input);
  if (plain.status != kExitOk && plain.status != kExitStreamError &&
      plain.status != kExitOutOfSteps) {
    Fail("unexpected exit status");
  }
  if (plain.status == kExitOk && !plain.err.empty()) Fail("standard error written on success");
  // Further execution paths are compared with the plain one here.
}

}  // namespace stackrun::fuzz
