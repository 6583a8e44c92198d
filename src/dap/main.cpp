// stackrun-dap: the debug adapter, speaking the Debug Adapter Protocol on standard input and
// output.
#include <csignal>
#include <string_view>

#include "dap/adapter.h"

namespace {

constexpr std::string_view kUsage =
    "usage: stackrun-dap [--help] [--version]\n"
    "A debug adapter for stackrun programs on standard input and output.\n";

}  // namespace

int main(int argc, char** argv) {
  stackrun::lsp::FdSink out(1);
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--version") return out.Write("stackrun-dap " STACKRUN_VERSION "\n") ? 0 : 1;
    const bool help = arg == "--help";
    stackrun::lsp::FdSink(help ? 1 : 2).Write(kUsage);
    return help ? 0 : 2;
  }
  // A client that goes away shows as a failed write and then the end of the input.
  std::signal(SIGPIPE, SIG_IGN);
  stackrun::lsp::FdSource in(0);
  stackrun::lsp::FrameReader frames(in);
  stackrun::dap::Adapter adapter(out);
  return stackrun::dap::Serve(in, frames, adapter);
}
