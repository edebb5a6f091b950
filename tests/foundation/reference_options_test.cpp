// Keeps the options reference (docs/options.md) true to the code: every
// run-time option of the option table must be listed there with the type,
// default and range of the code, and every option listed must exist with the
// default the page states.
//
// The page's option tables have one row per option whose first cell is the
// name in backquotes. Run-time rows have five cells (name, type, default,
// range "lo to hi", what it changes); rows of the options read while the
// model is prepared have four (name, type, default, what it changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/options.h"
#include "frontend/modelopts.h"

namespace {

std::string readtext(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  const std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

struct Row {
  std::string name;
  std::vector<std::string> cells;  // cells[0] is the name cell
  int line = 0;
};

// The table rows of the page whose first cell is one option name.
std::vector<Row> optionrows(const std::string& text) {
  static const std::regex namecell("`([a-z0-9]+)`");
  std::vector<Row> rows;
  std::istringstream in(text);
  std::string line;
  for (int no = 1; std::getline(in, line); ++no) {
    const std::string t = trim(line);
    if (t.size() < 2 || t.front() != '|' || t.back() != '|') continue;
    Row r;
    r.line = no;
    std::string cell;
    for (std::size_t i = 1; i < t.size(); ++i) {
      if (t[i] == '|') {
        r.cells.push_back(trim(cell));
        cell.clear();
      } else {
        cell += t[i];
      }
    }
    std::smatch m;
    if (r.cells.empty() || !std::regex_match(r.cells[0], m, namecell)) continue;
    r.name = m[1];
    rows.push_back(r);
  }
  return rows;
}

// The names of the code's option table, in its order.
std::vector<std::string> tablenames() {
  std::size_t count = 0;
  const tov::OptionEntry* table = tov::optiontable(count);
  std::vector<std::string> names;
  for (std::size_t k = 0; k < count; ++k) names.push_back(table[k].name);
  return names;
}

bool readnumber(const std::string& text, double& v) {
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0';
}

bool samenumber(double a, double b) {
  return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

const char* kindword(tov::OptKind k) {
  switch (k) {
    case tov::OptKind::Int:
    case tov::OptKind::Flag:
      return "integer";
    case tov::OptKind::Real:
      return "real";
    case tov::OptKind::NoWord:
      break;
  }
  return "";
}

std::string where(const Row& r) { return "docs/options.md line " + std::to_string(r.line); }

const std::string& page() {
  static const std::string text = readtext(std::string(TOVAK_SOURCE_DIR) + "/docs/options.md");
  return text;
}

TEST(ReferenceOptions, EveryRunTimeOptionIsListedWithTheCodesTypeDefaultAndRange) {
  ASSERT_FALSE(page().empty()) << "docs/options.md cannot be read";
  std::map<std::string, std::vector<Row>> listed;
  for (const Row& r : optionrows(page()))
    if (r.cells.size() == 5) listed[r.name].push_back(r);

  const std::vector<std::string> names = tablenames();
  ASSERT_FALSE(names.empty()) << "the option table is empty";
  bool anyruntime = false;
  for (const std::string& name : names) {
    const tov::OptionEntry* e = tov::findoption(name);
    ASSERT_NE(e, nullptr) << name << " is in the table but findoption misses it";
    if (!e->runtime) continue;
    anyruntime = true;
    EXPECT_TRUE(listed.count(name)) << "run-time option " << name
                                    << " is missing from the tables of docs/options.md";
  }
  EXPECT_TRUE(anyruntime);

  for (const auto& [name, rows] : listed) {
    const tov::OptionEntry* e = tov::findoption(name);
    for (const Row& r : rows) {
      if (e == nullptr || !e->runtime) {
        ADD_FAILURE() << where(r) << ": " << name << " is listed as a run-time option"
                      << " but the code has no run-time option of that name";
        continue;
      }
      EXPECT_EQ(r.cells[1], kindword(e->kind)) << where(r) << ": type of " << name;
      double def = 0;
      EXPECT_TRUE(readnumber(r.cells[2], def) && samenumber(def, tov::optiondefault(*e)))
          << where(r) << ": default of " << name << " is " << tov::optiondefault(*e)
          << " in the code, the page says " << r.cells[2];
      const std::size_t to = r.cells[3].find(" to ");
      double lo = 0, hi = 0;
      const bool range = to != std::string::npos && readnumber(r.cells[3].substr(0, to), lo) &&
                         readnumber(r.cells[3].substr(to + 4), hi);
      EXPECT_TRUE(range && samenumber(lo, e->lo) && samenumber(hi, e->hi))
          << where(r) << ": range of " << name << " is " << e->lo << " to " << e->hi
          << " in the code, the page says " << r.cells[3];
    }
  }
}

// The defaults the front end keeps itself, for the names of the option table
// that have no word in the solver core.
using FrontCell = int tov::FrontOptions::*;
using TextCell = std::string tov::StringOptions::*;

FrontCell frontcopy(const std::string& name) {
  if (name == "dobid") return &tov::FrontOptions::dobid;
  if (name == "dopid") return &tov::FrontOptions::dopid;
  if (name == "domid") return &tov::FrontOptions::domid;
  if (name == "dologid") return &tov::FrontOptions::dologid;
  return nullptr;
}

TextCell textoption(const std::string& name) {
  if (name == "proname") return &tov::StringOptions::proname;
  if (name == "optname") return &tov::StringOptions::optname;
  if (name == "sumname") return &tov::StringOptions::sumname;
  if (name == "resname") return &tov::StringOptions::resname;
  if (name == "timname") return &tov::StringOptions::timname;
  if (name == "cplexlibname") return &tov::StringOptions::cplexlibname;
  return nullptr;
}

TEST(ReferenceOptions, EveryPreparationOptionExistsWithTheStatedDefault) {
  ASSERT_FALSE(page().empty()) << "docs/options.md cannot be read";
  tov::stringdefaults();
  const tov::FrontOptions front;
  bool any = false;
  for (const Row& r : optionrows(page())) {
    if (r.cells.size() != 4) continue;
    any = true;
    if (r.cells[1] == "text") {
      auto cell = textoption(r.name);
      if (cell == nullptr) {
        ADD_FAILURE() << where(r) << ": the front end has no text option " << r.name;
        continue;
      }
      EXPECT_EQ(r.cells[2], "\"" + tov::sopt.*cell + "\"") << where(r) << ": default of " << r.name;
      continue;
    }
    const tov::OptionEntry* e = tov::findoption(r.name);
    if (e == nullptr) {
      ADD_FAILURE() << where(r) << ": " << r.name << " is not an option of the code";
      continue;
    }
    EXPECT_FALSE(e->runtime) << where(r) << ": " << r.name
                             << " is a run-time option; list it with its range";
    double stated = 0;
    const bool read = readnumber(r.cells[2], stated);
    if (auto copy = frontcopy(r.name)) {
      EXPECT_EQ(r.cells[1], "integer") << where(r) << ": type of " << r.name;
      EXPECT_TRUE(read && samenumber(stated, front.*copy))
          << where(r) << ": default of " << r.name << " is " << front.*copy << " in the code";
      continue;
    }
    EXPECT_EQ(r.cells[1], kindword(e->kind)) << where(r) << ": type of " << r.name;
    EXPECT_TRUE(read && samenumber(stated, tov::optiondefault(*e)))
        << where(r) << ": default of " << r.name << " is " << tov::optiondefault(*e)
        << " in the code, the page says " << r.cells[2];
  }
  EXPECT_TRUE(any) << "docs/options.md lists no option read while the model is prepared";
}

}  // namespace
