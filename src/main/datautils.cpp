// Data-table search and download. The downloader is found on PATH and started directly with
// an argument vector (no shell); it writes to a unique temporary name in the target
// directory, and the file is renamed into place only when the downloader succeeded and the
// file is not empty, so an interrupted or failed download never stays in the data tree.
#include "main/datautils.hpp"
#include "main/io.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "main/fort/fort.hpp"

extern char** environ;

namespace corvane::datautils {

namespace {

constexpr int status_no_downloader = 127;

void say(const std::string& s) { fort::write_line(io::iprint, s); }

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A path longer than the fixed length of a data path is an error, never cut.
bool path_fits(const std::string& path) {
  if (path.size() <= maxpath) return true;
  say(" ERROR: path of data file longer than " + std::to_string(maxpath) + " characters: " + path);
  return false;
}

// Starts program with argv (no shell) and waits for it; returns its exit status, or 128 plus
// the signal number when it was killed, or -1 when it could not be started.
int run_program(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  fort::flush_all();
  std::fflush(stdout);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

}  // namespace

bool is_plain_filename(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.front() != '-' &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string find_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string_view p(path);
  std::size_t start = 0;
  while (start <= p.size()) {
    const std::size_t c = std::min(p.find(':', start), p.size());
    const std::string_view entry = p.substr(start, c - start);
    // only absolute entries: an empty or relative entry would run a program of the
    // working directory
    if (!entry.empty() && entry.front() == '/') {
      const std::string cand = std::string(entry) + "/" + std::string(program);
      struct stat st {};
      if (::stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(cand.c_str(), X_OK) == 0) return cand;
    }
    start = c + 1;
  }
  return {};
}

// The temporary files made here are in the table that a signal or a fatal stop empties.
bool has_write_permission(std::string_view dir) {
  std::string tmp;
  int slot = -1;
  const int fd = fort::create_temporary(fort::trim(dir) + "data.tmp", tmp, slot);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(tmp.c_str());
  fort::forget_temporary(slot);
  return true;
}

void retrieve_remote_file(std::string_view url, std::string_view file, std::string_view dir,
                          std::string& localfile, int& ierr) {
  const std::string u = fort::trim(url);
  const std::string f = fort::strip(file);
  const std::string d = fort::trim(dir);
  const std::string hyphens(80, '-');
  say(hyphens);
  say("  Downloading " + f + " from " + u);
  say(hyphens);
  ierr = 0;
  const std::string downloader = find_on_path("wget");
  if (downloader.empty()) {
    say(" ERROR: wget utility does not exist");
    ierr = status_no_downloader;
    return;
  }
  const std::string target = d + f;
  std::string tmp;
  int slot = -1;
  const int fd = fort::create_temporary(target + ".part", tmp, slot);
  if (fd < 0) {
    say(hyphens);
    say(" ERROR: cannot create a temporary file in " + (d.empty() ? std::string("current directory") : d));
    ierr = 1;
    return;
  }
  ::close(fd);
  const int status = run_program(downloader, {"wget", "-O", tmp, "--", u + f});
  say(hyphens);
  if (status != 0) {
    ::unlink(tmp.c_str());
    fort::forget_temporary(slot);
    say(" ERROR: wget failed with exit status " + std::to_string(status));
    ierr = status > 0 ? status : 1;
    return;
  }
  struct stat st {};
  if (::stat(tmp.c_str(), &st) != 0) {
    fort::forget_temporary(slot);
    say(" ERROR: downloaded file does not exist");
    ierr = 1;
    return;
  }
  if (st.st_size == 0) {
    say(" ERROR: downloaded file is empty");
    ::unlink(tmp.c_str());
    fort::forget_temporary(slot);
    ierr = 2;
    return;
  }
  ::chmod(tmp.c_str(), 0644);
  const bool renamed = std::rename(tmp.c_str(), target.c_str()) == 0;
  fort::forget_temporary(slot);
  if (!renamed) {
    ::unlink(tmp.c_str());
    say(" ERROR: cannot move downloaded file to " + target);
    ierr = 1;
    return;
  }
  localfile = target;
}

void download_datafile(std::string_view url, std::string_view dir, std::string_view filename,
                       std::string& filepath, int& ierr) {
  const std::string name = fort::strip(filename);
  if (has_write_permission(dir)) {
    retrieve_remote_file(url, name, dir, filepath, ierr);
  } else if (has_write_permission("")) {
    say(" ERROR: cannot write to " + fort::trim(dir) + ", writing to current directory");
    retrieve_remote_file(url, name, "", filepath, ierr);
  } else {
    filepath = std::string(filename);
    say(" ERROR: cannot write to " + fort::trim(dir) + " or current directory");
    ierr = 1;
  }
}

std::string find_datafile(std::string_view filename, const find_opts& opt) {
  const bool isverbose = opt.verbose.value_or(true);
  const std::string fname = fort::trim(filename);
  if (file_exists(fname)) return fname;

  int ierr = 0;
  const std::string my_env_var = fort::trim(opt.env_var.value_or("DATA_DIR"));
  const char* env = std::getenv(my_env_var.c_str());
  const std::string env_dir = env ? fort::trim(env) : std::string();
  if (fort::strip(env_dir).empty()) {
    if (isverbose) {
      say("");
      say(" * DATAFILE NOT FOUND: " + fname + " (not in current directory)  *");
      say(" * PLEASE TYPE \"export " + my_env_var + "=/where/the/code/is\" IN YOUR TERMINAL");
      say("");
    }
    return fname;
  }
  // only a plain name is looked for in the tree (and ever downloaded), so that the path
  // stays inside the tree
  if (!is_plain_filename(fname)) {
    if (isverbose) say(" ERROR: " + fname + " is not a plain file name; not searched in " + env_dir);
    return fname;
  }
  const bool hasdir = opt.dir.has_value();
  const std::string d = hasdir ? fort::strip(*opt.dir) : std::string();
  if (hasdir && (d.find("..") != std::string::npos || (!d.empty() && d.front() == '/'))) {
    if (isverbose) say(" ERROR: data sub-directory " + d + " lies outside the data tree");
    return fname;
  }
  const std::string mydir = hasdir ? env_dir + "/" + d + "/" : env_dir;
  if (isverbose) say(" Reading " + fname + " in " + mydir + " (from " + my_env_var + " setting)");
  std::string filepath = mydir + fname;
  if (!path_fits(filepath)) return fname;
  if (file_exists(filepath)) return filepath;
  if (!opt.url || fort::strip(*opt.url).empty()) return filepath;

  std::string my_url = fort::trim(*opt.url);
  if (hasdir && !d.empty()) my_url = my_url + "/" + d + "/";
  download_datafile(my_url, mydir, fname, filepath, ierr);
  if (ierr != 0) {
    if (isverbose) say(" ERROR downloading file");
    return fname;
  }
  if (file_exists(filepath)) {
    if (isverbose) say(" DOWNLOADED " + fname + " TO " + filepath);
    return filepath;
  }
  if (isverbose) say(" ERROR: downloaded file " + fname + " does not exist in " + filepath);
  return fname;
}

}  // namespace corvane::datautils
