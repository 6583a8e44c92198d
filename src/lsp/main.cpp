// stackrun-lsp: the language server, speaking the Language Server Protocol on standard input
// and output.
#include <csignal>
#include <string_view>

#include "lsp/server.h"

namespace {

constexpr std::string_view kUsage =
    "usage: stackrun-lsp [--stdio] [--help] [--version]\n"
    "A language server for stackrun programs on standard input and output.\n";

}  // namespace

int main(int argc, char** argv) {
  stackrun::lsp::FdSink out(1);
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--stdio") continue;  // what editors pass to say how they talk to it
    if (arg == "--version") return out.Write("stackrun-lsp " STACKRUN_VERSION "\n") ? 0 : 1;
    const bool help = arg == "--help";
    stackrun::lsp::FdSink(help ? 1 : 2).Write(kUsage);
    return help ? 0 : 2;
  }
  // A client that goes away shows as a failed write and then the end of the input.
  std::signal(SIGPIPE, SIG_IGN);
  stackrun::lsp::FdSource in(0);
  stackrun::lsp::FrameReader frames(in);
  stackrun::lsp::Server server(out, STACKRUN_VERSION);
  return stackrun::lsp::Serve(frames, server.endpoint());
}
