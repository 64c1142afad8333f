// The manual pages say what the programs do: each program's --help
// synopsis against its page's SYNOPSIS, its command forms against the
// COMMANDS section, its options against the OPTIONS section.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Collapses each run of spaces, tabs and newlines into one space and drops trailing spaces. A
// space is only added after a non-space, so leading blanks vanish too: "\n  a\tb \n" becomes "a
// b". This lets roff text and --help text compare equal however each is wrapped.
std::string squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Roff text as it reads: font changes dropped, escapes resolved.
std::string plain(const std::string& roff) {
  // Pairs are applied in this order, each over the whole text. The search resumes just past the
  // inserted text, so a replacement is never rescanned by the same pair: "\-\-user" becomes
  // "--user".
  static const std::vector<std::pair<std::string, std::string>> escapes = {
      {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}, {"\\fP", ""}, {"\\-", "-"},
      {"\\(dq", "\""}, {"\\e", "\\"}, {"\\&", ""}};
  std::string out = roff;
  for (const auto& [from, to] : escapes) {
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  }
  return out;
}

// One source line as text: a font macro's words (alternating macros join
// their words), other macros nothing, plain lines as they are.
std::string lineText(const std::string& line) {
  // A line that does not start with a dot is a text line and only gets its escapes resolved.
  if (line.empty() || line[0] != '.') return plain(line);
  std::istringstream in(line);
  std::string macro, word, out;
  in >> macro;
  // .B and .I take the rest of the line as one phrase, keeping its inner spaces.
  if (macro == ".B" || macro == ".I") {
    std::getline(in >> std::ws, out);
    return plain(out);
  }
  // Alternating macros set their words in turn without a space between them, so the words are
  // joined: ".BR kxsnap (1)" gives "kxsnap(1)".
  if (macro == ".BR" || macro == ".IR" || macro == ".RB" || macro == ".RI" || macro == ".BI" ||
      macro == ".IB") {
    while (in >> word) out += word;
    return plain(out);
  }
  // Every other request, such as .PP, .TP or .RS, adds no text.
  return "";
}

// What the test compares from one page: the flattened SYNOPSIS and, per section, the tags of its
// top-level .TP paragraphs in page order.
struct Page {
  std::string synopsis;
  std::map<std::string, std::vector<std::string>> tags;  // section -> .TP tags at its top level
  // Returns a copy that is empty for an absent section, so a page without COMMANDS compares equal
  // to help output without commands.
  std::vector<std::string> tagsOf(const std::string& section) const {
    auto it = tags.find(section);
    return it == tags.end() ? std::vector<std::string>() : it->second;
  }
};

// Reads the page line by line, tracking the current .SH section and the .RS nesting. A tag is the
// single line after a .TP, kept only when that .TP sits outside every .RS block, so options nested
// under a command are not counted as commands. A missing file reads as an empty page.
Page readPage(const std::string& file) {
  std::ifstream in(file);
  Page page;
  std::string line, section;
  bool tagNext = false;
  int depth = 0;  // inside .RS/.RE
  while (std::getline(in, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      section = line.substr(4);
      // A new section always starts at top level, whatever .RS/.RE balance the previous one left.
      depth = 0;
      continue;
    }
    if (line == ".RS" || line.rfind(".RS ", 0) == 0) ++depth;
    if (line == ".RE") --depth;
    // Every SYNOPSIS line is added, including macro lines that give "". The final squeeze removes
    // the extra spaces this leaves.
    if (section == "SYNOPSIS") page.synopsis += " " + lineText(line);
    if (line == ".TP") {
      // The depth is judged at the .TP line itself, not at the tag line after it.
      tagNext = depth == 0;
      continue;
    }
    if (tagNext) page.tags[section].push_back(squeeze(lineText(line)));
    // The tag flag lasts for exactly one line.
    tagNext = false;
  }
  page.synopsis = squeeze(page.synopsis);
  return page;
}

struct Help {
  std::string synopsis;               // the usage line without "usage: "
  std::vector<std::string> commands;  // the command forms, in order
};

// The usage line and the lines that continue it, then the commands: a form
// starts at column 2 and goes on on lines indented less than the
// description column; from that column on a line is description.
Help readHelp(const std::string& text) {
  // Help descriptions start at this column. A line indented this far or more is description only,
  // like "and more" at column 26 in the reading test below.
  const size_t kDescriptionColumn = 26;
  Help help;
  std::istringstream in(text);
  std::string line;
  bool inUsage = false;
  while (std::getline(in, line)) {
    const size_t column = line.find_first_not_of(' ');
    if (line.rfind("usage: ", 0) == 0) {
      help.synopsis = line.substr(7);
      inUsage = true;
      continue;
    }
    // Blank lines, unindented lines such as "Text after the commands." and description-only lines
    // add nothing. Blank and unindented lines also end the usage continuation; a description line
    // leaves it open.
    if (column == std::string::npos || column == 0 || column >= kDescriptionColumn) {
      inUsage = inUsage && column != std::string::npos && column != 0;
      continue;
    }
    std::string rest = line.substr(column);
    // A form ends at the first double space, where its description starts: "one A B
    // does one" gives "one A B".
    const std::string form = rest.substr(0, rest.find("  "));
    // Column 2 starts a new command and closes the usage. A deeper indent continues the usage
    // while it is open, and otherwise continues the latest command.
    if (column == 2) {
      help.commands.push_back(form);
      inUsage = false;
    } else if (inUsage) {
      help.synopsis += " " + form;
    } else if (!help.commands.empty()) {
      help.commands.back() += " " + form;
    }
  }
  help.synopsis = squeeze(help.synopsis);
  for (std::string& c : help.commands) c = squeeze(c);
  return help;
}

// Runs "PROGRAM --help" through the shell, discarding stderr, and returns stdout. *code gets the
// exit status, or -1 when popen failed or the program did not exit normally.
std::string helpOf(const std::string& program, int* code) {
  FILE* p = popen((program + " --help 2>/dev/null").c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = p == nullptr ? -1 : pclose(p);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Every "--name" of a text, in order.
std::vector<std::string> optionsIn(const std::string& text) {
  std::vector<std::string> out;
  // Only lowercase long options match: "--token-file" does, while "-h" and "--X" do not.
  std::regex option("--[a-z][a-z-]*");
  for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i)
    out.push_back(i->str());
  return out;
}

struct Program {
  const char* binary;
  const char* page;
};

// gtest prints parameter values with this function, so a failure names the manual page being
// checked.
void PrintTo(const Program& p, std::ostream* os) { *os << p.page; }

class ManPage : public ::testing::TestWithParam<Program> {};

// The synopsis must match exactly, and the COMMANDS tags must equal the help forms in order. The
// first long option of each OPTIONS tag must list the synopsis options in order, with --help last.
TEST_P(ManPage, SynopsisCommandsAndOptionsMatchTheHelp) {
  int code = -1;
  const Help help = readHelp(helpOf(GetParam().binary, &code));
  const Page page = readPage(GetParam().page);
  EXPECT_EQ(code, 0) << "--help exits 0";
  ASSERT_FALSE(help.synopsis.empty());
  EXPECT_EQ(page.synopsis, help.synopsis);
  EXPECT_EQ(page.tagsOf("COMMANDS"), help.commands);
  std::vector<std::string> options;
  // at(0) throws when a tag holds no "--name", which fails the test rather than skipping the tag.
  for (const std::string& tag : page.tagsOf("OPTIONS")) options.push_back(optionsIn(tag).at(0));
  std::vector<std::string> expected = optionsIn(help.synopsis);
  expected.push_back("--help");
  EXPECT_EQ(options, expected);
}

// One instance per program. The name lambda relies on the order inside Values: index 0 is kxsnap.
INSTANTIATE_TEST_SUITE_P(Programs, ManPage,
                         ::testing::Values(Program{KXSNAP_BIN, KXSNAP_PAGE},
                                           Program{ARRAYSIM_BIN, ARRAYSIM_PAGE}),
                         [](const auto& info) { return std::string(info.index == 0 ? "kxsnap" : "arraysim"); });

// Traced: "COMMAND" at column 14 continues the open usage. "one A B" at column 2 starts a command
// and closes the usage. The column-26 line is description. "[--opt X]" at column 6 extends "one".
// The "two" form gets "[--last Y]" from column 4, and the unindented last line is skipped.
TEST(ManPageReading, FormsGoOnOnLinesIndentedLessThanTheDescriptions) {
  const Help help = readHelp(
      "usage: x [--a N]\n"
      "              COMMAND\n"
      "  one A B                 does one\n"
      "                          and more\n"
      "      [--opt X]           with X\n"
      "  two --long FILE [--more X]\n"
      "    [--last Y]            does two\n"
      "Text after the commands.\n");
  EXPECT_EQ(help.synopsis, "x [--a N] COMMAND");
  EXPECT_EQ(help.commands, (std::vector<std::string>{"one A B [--opt X]",
                                                     "two --long FILE [--more X] [--last Y]"}));
}

TEST(ManPageReading, RoffFontsAndEscapesReadAsText) {
  EXPECT_EQ(lineText("\\fBcheck\\-array\\fR \\fIADDRESS\\fR [\\fB\\-\\-user\\fR \\fINAME\\fR]"),
            "check-array ADDRESS [--user NAME]");
  EXPECT_EQ(lineText(".BR kxsnap (1)"), "kxsnap(1)");
  EXPECT_EQ(lineText(".B version"), "version");
  EXPECT_EQ(lineText(".PP"), "");
}

}  // namespace
