// Collects what the code under test writes to std::cout and std::cerr.
#pragma once

#include <iostream>
#include <sstream>

class Capture {
 public:
  Capture()
      : oldOut(std::cout.rdbuf(out.rdbuf())),
        oldErr(std::cerr.rdbuf(err.rdbuf())) {}
  ~Capture() {
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::string output() const { return out.str(); }
  std::string errors() const { return err.str(); }

 private:
  std::ostringstream out, err;
  std::streambuf* oldOut;
  std::streambuf* oldErr;
};
