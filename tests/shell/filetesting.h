// What the file tests share: a scratch folder, whole files written and read
// back, and a child process to run a case in.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace filetesting {

inline void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs fn in a child process and returns its status (0..255; 200 + the
// signal when one ended it), so that limits, signals and identities changed
// for a case stay out of the test runner.
inline int InChild(const std::function<int()>& fn) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// A folder made fresh for each test, readable and traversable by others (the
// permission cases run an unprivileged child in it), and removed with
// everything in it, whatever a test left read-only.
class ScratchFolder {
 public:
  // prefix names the folder under $TMPDIR (or /tmp), for a reader of leftovers.
  explicit ScratchFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      dir_ = pattern;
      ::chmod(dir_.c_str(), 0755);
    }
  }
  ~ScratchFolder() {
    if (dir_.empty()) return;
    const std::string command = "chmod -R u+rwx '" + dir_ + "' && rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool Made() const { return !dir_.empty(); }
  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The names in a folder (this one by default), sorted: to show that a save
  // leaves no stray file behind.
  std::vector<std::string> Listing(const std::string& folder = "") const {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.empty() ? dir_.c_str() : folder.c_str());
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string dir_;
};

}  // namespace filetesting
