// Reading back what the search writes: files, temporary channels, standard
// output, and the column layout of its fixed-width lines.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/options.h"

namespace tov::testout {

// Default options without summary, results or times files and without
// progress lines.
inline void quietoptions() {
  opt = OptionBlock();
  opt.prlevel = 0;
  opt.summary = 0;
  opt.results = 0;
  opt.times = 0;
}

// A fresh directory /tmp/<prefix>XXXXXX ("" when none can be made).
inline std::string maketempdir(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "XXXXXX";
  return mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
}

// Removes a directory made by maketempdir with everything in it.
inline void removetempdir(const std::string& dir) {
  if (dir.empty()) return;
  const std::string cmd = "rm -rf " + dir;
  (void)std::system(cmd.c_str());
}

// The whole content of a file ("" when it cannot be read).
inline std::string readfile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Everything written to a channel so far, read back from its start.
inline std::string readall(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  std::size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, k);
  return s;
}

// A text split at its line ends.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A line with each text starting at its 1-based column, blanks between.
inline std::string cols(const std::vector<std::pair<int, std::string>>& parts) {
  std::string s;
  for (const auto& p : parts) {
    const std::size_t at = static_cast<std::size_t>(p.first - 1);
    if (s.size() < at) s.resize(at, ' ');
    s.replace(at, std::min(p.second.size(), s.size() - at), p.second);
  }
  return s;
}

// Regex-quotes a literal text.
inline std::string quote(const std::string& t) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(t, special, R"(\$&)");
}

// Standard output redirected into a file while the object lives.
class StdoutCapture {
 public:
  explicit StdoutCapture(const std::string& path) : path_(path) {
    std::fflush(stdout);
    saved_ = dup(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
  }
  std::string finish() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
      saved_ = -1;
    }
    return readfile(path_);
  }
  ~StdoutCapture() { finish(); }

 private:
  std::string path_;
  int saved_ = -1;
};

}  // namespace tov::testout
