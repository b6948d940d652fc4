#include "tests/TempFiles.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace temp_files {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "sudoku-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  ::chmod(pattern.c_str(), 0777);
  dir = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken write permission away from its folders.
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir, ignored)) {
    if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0777);
  }
  std::filesystem::remove_all(dir, ignored);
}

std::string TempDir::file(const std::string& name) const {
  return dir + "/" + name;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) std::abort();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace temp_files
