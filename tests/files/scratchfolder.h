// A scratch folder for the file tests: made fresh for each test, readable and
// traversable by others (the permission cases run an unprivileged child in
// it), and removed with everything in it, whatever a test left read-only.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
