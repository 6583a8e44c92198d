#pragma once

#include <string>
#include <string_view>

namespace stackrun::fuzz {

/// Analyzes |source| and runs it on |input| on the plain engine within |budget| steps, and
/// tells where the two disagree; empty when they agree. They agree when the label definitions
/// and the program bytes after the label pass are the label pass's own, every jump that the
/// analysis met and the run executed continued where the analysis said it would (after the
/// definition that counts, or, for a name no definition defines, at the fourth byte), and the
/// run wrote one undefined-label line for every such jump taken.
std::string AnalysisDisagreement(std::string_view source, std::string_view input, long budget);

}  // namespace stackrun::fuzz
