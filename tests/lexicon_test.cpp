// The highlighters outside the core and the fuzz dictionary know every instruction of the list:
// each character of every row, in a group of its category, with its operand in a group of the
// operand's kind. An instruction added to src/interp/instructions.h and not to them fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "interp/instructions.h"

namespace stackrun {
namespace {

using Json = nlohmann::json;

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

/// How each category is coloured outside the core: the prefixes of the VS Code grammar's scopes
/// and the Vim syntax groups it may take.
struct Faces {
  std::vector<std::string> scopes;
  std::vector<std::string> vimGroups;
};

Faces FacesOf(Category category) {
  switch (category) {
    case Category::kNoOperation: return {{"keyword.other.nop"}, {"stackrunNop"}};
    case Category::kConstant: return {{"constant.numeric.hex"}, {"stackrunConstant"}};
    case Category::kStack:
      return {{"keyword.operator.stack", "keyword.operator.swap", "keyword.operator.logical",
               "keyword.operator.comparison", "keyword.operator.secondary"},
              {"stackrunStackOperation", "stackrunNor", "stackrunCompare", "stackrunSwap",
               "stackrunConditionalSwap", "stackrunSecondary", "stackrunSecondaryOperation",
               "stackrunSecondarySwap"}};
    case Category::kControl:
      return {{"keyword.control", "keyword.other.label"},
              {"stackrunJump", "stackrunRun", "stackrunHalt", "stackrunLabelMark"}};
    case Category::kConsole: return {{"support.function.io"}, {"stackrunConsole"}};
    case Category::kCommandQueue:
      return {{"keyword.operator.command", "constant.character.pair"},
              {"stackrunPush", "stackrunPairFirst"}};
    case Category::kInvalid: return {{"invalid.illegal"}, {"stackrunInvalidOperand"}};
    case Category::kEngine: break;
  }
  ADD_FAILURE() << "no faces for category " << static_cast<int>(category);
  return {};
}

/// An operand of |kind| as the samples write it, and the prefix of its scopes in the grammar.
std::pair<std::string, std::string> OperandSample(Operand kind) {
  switch (kind) {
    case Operand::kNone: return {"", ""};
    case Operand::kConstantDigit: return {"0", "constant.numeric.hex"};
    case Operand::kCount: return {"3", "constant.numeric.count"};
    case Operand::kCharacter: return {"x", "constant.character"};
    case Operand::kLabelName: return {"abc", "variable.other.label"};
    // The `-` at the end of a line, its operation on the next one.
    case Operand::kSecondaryOperation: return {"", ""};
  }
  ADD_FAILURE() << "no sample for operand " << static_cast<int>(kind);
  return {};
}

/// One way to write an instruction on a line of its own.
struct Spelling {
  Op op;
  std::string text;  ///< the instruction with a sample operand
  size_t selector;   ///< where the byte that selects its row stands: 1 after a `-`
};

/// The bytes that select |op| in its list once loaded, as they may stand in a source: both
/// cases of a letter; for the row that takes the bytes no row names, the printable ones but
/// the comment's `|` and the label mark.
std::string Characters(Op op) {
  std::string characters;
  for (int byte = ' '; byte < 0x7f; ++byte) {
    const uint8_t loaded = static_cast<uint8_t>(std::tolower(byte));
    const Op selected = op >= kFirstSecondary ? kSecondaryOf[loaded] : kInstructionOf[loaded];
    const bool named = OpCharacters(op).find(static_cast<char>(loaded)) != std::string_view::npos;
    const bool rest = OpCharacters(op).empty() && byte != '|' && byte != '*';
    if (selected == op && (named || rest)) characters += static_cast<char>(byte);
  }
  return characters;
}

/// Every instruction and secondary operation, each of its characters spelled with a sample
/// operand. The no-operation row stands for itself alone: other bytes are no instructions.
std::vector<Spelling> Spellings() {
  std::vector<Spelling> spellings;
  for (int op = kFirstInstruction; op < kFirstPrepared; ++op) {
    const Op o = static_cast<Op>(op);
    const std::string prefix = op >= kFirstSecondary ? "-" : "";
    const std::string characters = o == kOpNoOperation ? "_" : Characters(o);
    for (char ch : characters) {
      spellings.push_back({o, prefix + ch + OperandSample(OpOperand(o)).first, prefix.size()});
    }
  }
  return spellings;
}

bool HasPrefix(const std::vector<std::string>& scopes, const std::vector<std::string>& prefixes) {
  for (const std::string& scope : scopes) {
    for (const std::string& prefix : prefixes) {
      if (scope.rfind(prefix, 0) == 0) return true;
    }
  }
  return false;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

// The VS Code grammar, read as TextMate reads a line: at its start, the first top-level rule
// that matches there names the scopes of the bytes it covers.

struct Rule {
  std::regex regex;
  std::vector<std::pair<size_t, std::string>> scopes;  ///< by capture group, 0 the whole
};

Rule RuleOf(const Json& pattern) {
  Rule rule{std::regex(pattern.value("match", pattern.value("begin", ""))), {}};
  if (pattern.contains("name")) rule.scopes.emplace_back(0, pattern["name"]);
  const Json captures = pattern.value("captures", pattern.value("beginCaptures", Json::object()));
  for (const auto& [group, capture] : captures.items()) {
    rule.scopes.emplace_back(std::stoul(group), capture["name"]);
  }
  return rule;
}

void CollectRules(const Json& grammar, const Json& patterns, std::vector<Rule>& rules) {
  for (const Json& pattern : patterns) {
    if (pattern.contains("include")) {
      const std::string name = pattern["include"].get<std::string>().substr(1);
      CollectRules(grammar, Json::array({grammar["repository"][name]}), rules);
    } else if (pattern.contains("match") || pattern.contains("begin")) {
      rules.push_back(RuleOf(pattern));
    } else {
      CollectRules(grammar, pattern["patterns"], rules);
    }
  }
}

/// The scopes the grammar gives byte |at| of |line|.
std::vector<std::string> ScopesAt(const std::vector<Rule>& rules, const std::string& line,
                                  size_t at) {
  std::smatch match;
  for (const Rule& rule : rules) {
    if (!std::regex_search(line, match, rule.regex, std::regex_constants::match_continuous)) {
      continue;
    }
    std::vector<std::string> scopes;
    for (const auto& [group, scope] : rule.scopes) {
      const auto begin = static_cast<size_t>(match.position(group));
      if (match[group].matched && begin <= at && at < begin + match[group].length()) {
        scopes.push_back(scope);
      }
    }
    return scopes;
  }
  return {};
}

TEST(Lexicon, VsCodeGrammarColoursEveryInstructionByItsCategoryAndOperand) {
  const Json grammar =
      Json::parse(ReadText(STACKRUN_EDITORS "/vscode/syntaxes/stackrun.tmLanguage.json"));
  std::vector<Rule> rules;
  CollectRules(grammar, grammar["patterns"], rules);
  for (const Spelling& s : Spellings()) {
    const std::vector<std::string> own = ScopesAt(rules, s.text, s.selector);
    EXPECT_TRUE(HasPrefix(own, FacesOf(OpCategory(s.op)).scopes))
        << OpName(s.op) << " in \"" << s.text << "\" is " << Joined(own);
    const std::string operand = OperandSample(OpOperand(s.op)).second;
    for (size_t at = s.selector + 1; at < s.text.size(); ++at) {
      const std::vector<std::string> scopes = ScopesAt(rules, s.text, at);
      EXPECT_TRUE(HasPrefix(scopes, {operand})) << "the " << OperandName(OpOperand(s.op))
                                                << " of \"" << s.text << "\" is " << Joined(scopes);
    }
  }
}

// The grammar's test fixtures: a line of source, then lines of `%` with `<-` (from the first
// column, a dash a byte) or `^` under the bytes, and the scopes they must have, before a " - ".

struct Asserted {
  std::string line;
  size_t at;
  std::vector<std::string> scopes;
};

void ReadAssertion(const std::string& source, const std::string& assertion,
                   std::vector<Asserted>& out) {
  std::vector<size_t> columns;
  size_t end = 1;
  if (assertion.compare(1, 1, "<") == 0) {
    for (end = 2; end < assertion.size() && assertion[end] == '-'; ++end)
      columns.push_back(end - 2);
  } else {
    for (end = 1; end < assertion.size() && (assertion[end] == ' ' || assertion[end] == '^');
         ++end) {
      if (assertion[end] == '^') columns.push_back(end);
    }
  }
  std::istringstream words(assertion.substr(end));
  std::vector<std::string> scopes;
  for (std::string word; words >> word && word != "-";) scopes.push_back(word);
  for (size_t column : columns) out.push_back({source, column, scopes});
}

std::vector<Asserted> FixtureAssertions() {
  std::vector<Asserted> asserted;
  const std::filesystem::path fixtures = STACKRUN_EDITORS "/vscode/test/grammar";
  for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
    std::istringstream lines(ReadText(entry.path()));
    std::string source;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("% SYNTAX TEST", 0) == 0) continue;
      if (line.rfind('%', 0) == 0) {
        ReadAssertion(source, line, asserted);
      } else {
        source = line;
      }
    }
  }
  return asserted;
}

TEST(Lexicon, VsCodeGrammarFixturesHoldEveryInstruction) {
  const std::vector<Asserted> asserted = FixtureAssertions();
  ASSERT_FALSE(asserted.empty());
  for (int op = kFirstInstruction; op < kFirstPrepared; ++op) {
    const Op o = static_cast<Op>(op);
    const bool secondary = op >= kFirstSecondary;
    const std::string characters = o == kOpNoOperation ? "_" : Characters(o);
    bool found = false;
    for (const Asserted& a : asserted) {
      if (a.at >= a.line.size() || characters.find(a.line[a.at]) == std::string::npos) continue;
      if (secondary && (a.at == 0 || a.line[a.at - 1] != '-')) continue;
      found = found || HasPrefix(a.scopes, FacesOf(OpCategory(o)).scopes);
    }
    EXPECT_TRUE(found) << "no fixture of editors/vscode/test/grammar asserts the scope of "
                       << OpName(o) << " (" << OpForm(o) << ")";
  }
}

// The Vim syntax file: every `syntax match` with a plain pattern. Where several match, the one
// defined last wins, as in Vim; an operation after `-` is one of the contained groups.

struct VimMatch {
  std::string group;
  std::regex regex;
  bool contained;
};

/// A Vim pattern of this file as an ECMAScript one: `\~` is a tilde, and `\ze` ends the match
/// before what follows it.
std::string FromVim(std::string pattern) {
  for (size_t at = pattern.find("\\~"); at != std::string::npos; at = pattern.find("\\~", at)) {
    pattern.erase(at, 1);
  }
  const size_t end = pattern.find("\\ze");
  if (end != std::string::npos)
    pattern = pattern.substr(0, end) + "(?=" + pattern.substr(end + 3) + ")";
  return pattern;
}

std::vector<VimMatch> VimMatches() {
  std::vector<VimMatch> matches;
  const std::regex statement(R"(syntax match (\w+) ([/+])(.*?)\2( contained)?)");
  std::istringstream lines(ReadText(STACKRUN_EDITORS "/vim/syntax/stackrun.vim"));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, statement)) continue;
    matches.push_back({m[1], std::regex(FromVim(m[3]), std::regex::icase), m[4].matched});
  }
  return matches;
}

/// The group Vim gives the byte |ch|, among the contained groups or the others.
std::string VimGroupOf(const std::vector<VimMatch>& matches, char ch, bool contained) {
  std::string group;
  for (const VimMatch& m : matches) {
    if (m.contained == contained && std::regex_match(std::string(1, ch), m.regex)) group = m.group;
  }
  return group;
}

TEST(Lexicon, VimSyntaxGroupsEveryInstructionByItsCategory) {
  const std::vector<VimMatch> matches = VimMatches();
  ASSERT_FALSE(matches.empty());
  for (const Spelling& s : Spellings()) {
    const std::string group = VimGroupOf(matches, s.text[s.selector], s.selector > 0);
    const std::vector<std::string> allowed = FacesOf(OpCategory(s.op)).vimGroups;
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), group), allowed.end())
        << OpName(s.op) << ": \"" << s.text[s.selector] << "\" is in \"" << group
        << "\", not in one of: " << Joined(allowed);
  }
}

/// The entries of a libFuzzer dictionary: quoted strings, with \\, \" and \xNN.
std::vector<std::string> DictionaryEntries(const std::string& text) {
  std::vector<std::string> entries;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos) continue;
    std::string entry;
    for (size_t at = open + 1; at < line.size() && line[at] != '"'; ++at) {
      if (line[at] != '\\') {
        entry += line[at];
      } else if (line[++at] == 'x') {
        entry += static_cast<char>(std::stoi(line.substr(at + 1, 2), nullptr, 16));
        at += 2;
      } else {
        entry += line[at];
      }
    }
    entries.push_back(entry);
  }
  return entries;
}

TEST(Lexicon, FuzzDictionaryStartsAnEntryWithEveryInstruction) {
  const std::vector<std::string> entries =
      DictionaryEntries(ReadText(STACKRUN_FUZZ "/instructions.dict"));
  ASSERT_FALSE(entries.empty());
  for (int op = kFirstInstruction; op < kFirstPrepared; ++op) {
    const Op o = static_cast<Op>(op);
    const std::string prefix = op >= kFirstSecondary ? "-" : "";
    for (char ch : OpCharacters(o)) {
      const std::string start = prefix + ch;
      const bool found = std::any_of(entries.begin(), entries.end(),
                                     [&](const std::string& e) { return e.rfind(start, 0) == 0; });
      EXPECT_TRUE(found) << "fuzz/instructions.dict has no entry that starts with \"" << start
                         << "\" (" << OpName(o) << ")";
    }
  }
}

}  // namespace
}  // namespace stackrun
