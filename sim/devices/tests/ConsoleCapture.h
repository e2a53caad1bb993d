#pragma once
// Test helpers for the console code of the DSP loader: a captured console (scripted input,
// output and errors in one temporary file each) and a scoped working directory.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "application/stacks/cavium/dsploader/DspSeams.h"

namespace Sim::testing {

class ConsoleCapture {
 public:
  // `input` is what the operator types.
  explicit ConsoleCapture(const std::string& input = "") {
    in_ = std::tmpfile();
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in_);
    std::rewind(in_);
    DspLoader::setConsole(in_, out_, err_);
  }
  ~ConsoleCapture() {
    DspLoader::setConsole(nullptr, nullptr, nullptr);
    std::fclose(in_);
    std::fclose(out_);
    std::fclose(err_);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Replaces the rest of the input.
  void type(const std::string& input) {
    std::FILE* fresh = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), fresh);
    std::rewind(fresh);
    std::fclose(in_);
    in_ = fresh;
    DspLoader::setConsole(in_, out_, err_);
  }
  std::string text() const { return read(out_); }
  std::string errors() const { return read(err_); }
  // Forgets what was written so far.
  void clear() {
    std::fclose(out_);
    out_ = std::tmpfile();
    DspLoader::setConsole(in_, out_, err_);
  }

 private:
  static std::string read(std::FILE* f) {
    std::fflush(f);
    long end = std::ftell(f);
    std::rewind(f);
    std::string text(static_cast<std::size_t>(end < 0 ? 0 : end), '\0');
    std::size_t n = std::fread(&text[0], 1, text.size(), f);
    text.resize(n);
    std::fseek(f, 0, SEEK_END);
    return text;
  }
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
};

// Enters a folder for the object's lifetime.
class WorkingDirectory {
 public:
  bool enter(const std::string& folder) {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return false;
    saved_ = cwd;
    return chdir(folder.c_str()) == 0;
  }
  ~WorkingDirectory() {
    if (!saved_.empty()) (void)chdir(saved_.c_str());
  }

 private:
  std::string saved_;
};

}  // namespace Sim::testing
