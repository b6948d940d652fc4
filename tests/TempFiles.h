// Helpers shared by the end-to-end tests: temporary folders and whole-file
// reads and writes.
#pragma once

#include <string>
#include <vector>

namespace temp_files {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes. Mode 0777 (sticky off) so that another user
// may work in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return dir; }
  // dir + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string dir;
};

// Writes content to path, replacing it; aborts the test run on failure.
void writeFile(const std::string& path, const std::string& content);
// The whole content of path, or "<missing>" when it cannot be read.
std::string readFile(const std::string& path);
// The names of the entries in dir, sorted.
std::vector<std::string> names(const std::string& dir);

}  // namespace temp_files
