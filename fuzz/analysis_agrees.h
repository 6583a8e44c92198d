#pragma once

#include <string>
#include <string_view>

namespace stackrun::fuzz {

/// Analyzes |source| and runs it on |input| on the plain engine within |budget| steps, and
/// tells where the two disagree; empty when they agree. They agree when the label definitions
/// and the program bytes after the label pass are the label pass's own, every jump that the
/// analysis met and the run executed continued where the analysis said it would (after the
/// definition that counts, or, for a name no definition defines, at the fourth byte), and the
/// run wrote one undefined-label line for every such jump taken. Where the analysis followed
/// every path (flowKnown), also: every command run started from the program ran the commands
/// the analysis gave it, every jump taken from a command area is a call the analysis named,
/// continuing where it said, and every undefined-label line is matched by a finding.
std::string AnalysisDisagreement(std::string_view source, std::string_view input, long budget);

}  // namespace stackrun::fuzz
