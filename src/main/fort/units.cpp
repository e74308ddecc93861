// The unit table: numbered Fortran units connected to files, the standard streams or
// caller-owned memory streams, with formatted line I/O and sequential unformatted records.
#include "main/fort/units.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "main/fort/format.hpp"

namespace corvane::fort {

namespace {

constexpr std::size_t file_buffer_size = std::size_t{1} << 20;  // 1 MiB stdio buffer per file
constexpr std::uint64_t max_record_bytes = 0x7FFFFFFFu;         // largest 4-byte marker value

enum class conn_kind { std_out, std_err, std_in, file, ostream, istream, iostream };

// The system's error number of the last failed open, write, close or rename.
thread_local int last_errno = 0;
// Stands in last_errno for an input refused because it is not a regular file.
constexpr int not_regular_file = -1;
// Whether the last close of a file written whole with keep_unchanged left the earlier file.
thread_local bool last_close_unchanged = false;
// Said after the reason of a failed commit: the earlier files that could not be put back and
// the hidden names under which they are kept (empty when every one was put back).
thread_local std::string kept_note;

// ---- Temporary files that a signal must remove
// The handler of the interrupting signals (SIGINT, SIGTERM, SIGHUP, SIGPIPE) can call neither
// malloc nor locks, so the names of the temporary files that exist are kept in a fixed table
// of slots: a slot is taken (free -> filling), its path written, and then marked as naming a
// file; the handler removes the files of the marked slots. The handler acts only in the
// thread that set it up (the main thread), which holds those signals back while it creates a
// temporary file, renames or removes it, commits a group or writes to the standard streams; a
// signal taken by any other thread (an OpenMP worker, which may not hold them) is handed on
// to it. So the handler never misses a file that exists, never sees a half-written path, and
// never runs in the middle of a commit.
constexpr std::size_t max_temporaries = 64;
constexpr std::size_t max_temporary_path = 4096;
enum slot_state : int { slot_free = 0, slot_filling = 1, slot_names_file = 2 };
struct temporary_slot {
  std::atomic<int> state{slot_free};
  char path[max_temporary_path];
};
static_assert(std::atomic<int>::is_always_lock_free);
temporary_slot temporaries[max_temporaries];
// The thread that acts on the signals (0 before remove_temporaries_on_signals), and whether
// a group of outputs has been put in place, which the last line of an interrupted run says.
std::atomic<pid_t> signal_thread{0};
std::atomic<bool> outputs_placed{false};
// Whether an undone commit of the outputs left an earlier file under its hidden name.
std::atomic<bool> outputs_not_put_back{false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The signals that interrupt a run: those of a user or a system that ends it, and SIGPIPE,
// which a log sent to a reader that has ended (a pipe into head) brings at its next write.
constexpr std::array<int, 4> interrupting_signals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void add_held_signals(sigset_t& set) {
  for (const int s : interrupting_signals) sigaddset(&set, s);
}

// Blocks the interrupting signals in this thread for the length of a scope.
class signals_held {
 public:
  signals_held() {
    sigset_t set;
    sigemptyset(&set);
    add_held_signals(set);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_;
};

// The interrupting signals that the signal thread held when remove_temporaries_on_signals
// was called: a program started with one blocked holds it for good (it waits, pending, and is
// never taken), so it interrupts nothing.
sigset_t held_from_start;
bool held_from_start_set = false;

// Whether an interrupting signal waits for this thread (held back during a commit).
bool signal_waiting() {
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return false;
  return std::any_of(interrupting_signals.begin(), interrupting_signals.end(), [&](int s) {
    return sigismember(&pending, s) == 1 && !(held_from_start_set && sigismember(&held_from_start, s) == 1);
  });
}

// Records a temporary file; returns its slot, or -1 when the table is full or the path too
// long (the file is then still written, but a signal leaves it behind).
int remember_temporary(const std::string& path) {
  if (path.size() >= max_temporary_path) return -1;
  for (std::size_t k = 0; k < max_temporaries; ++k) {
    int expected = slot_free;
    if (!temporaries[k].state.compare_exchange_strong(expected, slot_filling)) continue;
    std::memcpy(temporaries[k].path, path.c_str(), path.size() + 1);
    temporaries[k].state.store(slot_names_file, std::memory_order_release);
    return static_cast<int>(k);
  }
  return -1;
}

void sweep_temporaries() {
  for (auto& t : temporaries) {
    if (t.state.load(std::memory_order_acquire) == slot_names_file) {
      ::unlink(t.path);
      t.state.store(slot_free, std::memory_order_release);
    }
  }
}

// Writes text to a descriptor with write(2) alone (in a signal handler).
void put_raw(int fd, const char* text) {
  std::size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t k = ::write(fd, text, n);
    if (k <= 0) return;
    text += k;
    n -= static_cast<std::size_t>(k);
  }
}

const char* signal_name(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
  }
}

// The last line of an interrupted run, on standard output (the log) after what it holds,
// and on standard error unless both are one file.
void say_interrupted(int signo) {
  std::fflush(stdout);
  std::fflush(stderr);
  char line[160];
  line[0] = '\0';
  std::strcat(line, " run interrupted by ");
  std::strcat(line, signal_name(signo));
  std::strcat(line, outputs_placed.load()         ? ": its files were written before it"
                    : outputs_not_put_back.load() ? ": earlier files that could not be put back are kept as .<name>.kept.*"
                                                  : ": no file was replaced, the earlier files were kept");
  std::strcat(line, "\n");
  put_raw(STDOUT_FILENO, line);
  struct stat so {}, se {};
  const bool one_file = ::fstat(STDOUT_FILENO, &so) == 0 && ::fstat(STDERR_FILENO, &se) == 0 &&
                        so.st_dev == se.st_dev && so.st_ino == se.st_ino;
  if (!one_file) put_raw(STDERR_FILENO, line);
}

extern "C" void remove_temporaries_and_end(int signo, siginfo_t* /*info*/, void* context) {
  const pid_t handler = signal_thread.load();
  if (handler != 0 && static_cast<pid_t>(::syscall(SYS_gettid)) != handler) {
    // not the thread that acts on it: this thread takes none of them again, and the
    // signal goes to the one that does, which takes it once it holds no file half-made
    auto* uc = static_cast<ucontext_t*>(context);
    add_held_signals(uc->uc_sigmask);
    ::syscall(SYS_tgkill, ::getpid(), handler, signo);
    return;
  }
  sweep_temporaries();
  say_interrupted(signo);
  ::_exit(128 + signo);
}

// A temporary file of a file written whole: its name, the file it replaces and its slot;
// while it waits in a group, a descriptor of it, through which the group flushes it to the
// disc before any file of the group is renamed.
struct temporary_file {
  std::string temp;
  std::string dest;
  int slot = -1;
  int fd = -1;
  std::string name;  // the path it was opened by (a link's for a link)
};

// Removes a temporary file and its record.
void remove_temporary(const std::string& temp, int slot) {
  const signals_held held;
  ::unlink(temp.c_str());
  forget_temporary(slot);
}
void remove_temporary(temporary_file& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  remove_temporary(f.temp, f.slot);
}

// Renames a temporary file into place; false (last_errno set) when it cannot be renamed,
// and the temporary file is then removed.
bool put_in_place(const temporary_file& f) {
  const signals_held held;
  const bool ok = ::rename(f.temp.c_str(), f.dest.c_str()) == 0;
  if (!ok) {
    last_errno = errno;
    ::unlink(f.temp.c_str());
  }
  forget_temporary(f.slot);
  return ok;
}

// Whether a previous file at path may be replaced: none is there, or it is one this user may
// write (a file the user made read-only, mode 444, is kept).
bool may_replace(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  return (st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

// Copies the file at from to a new file at to (created, never replaced), with its mode.
bool copy_file(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  const int out = ::fstat(in, &st) == 0 ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  bool ok = out >= 0;
  std::vector<char> buf(std::size_t{1} << 16);
  while (ok) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n == 0) break;
    ok = n > 0 && ::write(out, buf.data(), static_cast<std::size_t>(n)) == n;
  }
  if (out >= 0) {
    ok = ::fchmod(out, st.st_mode & 07777) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (!ok) ::unlink(to.c_str());
  }
  ::close(in);
  return ok;
}

// Keeps the previous file at dest under a hidden name beside it while a group is committed:
// a second hard link to it (a copy where the file system makes none). kept is left empty
// when there is no previous file; false (last_errno set) when it cannot be kept.
bool keep_previous(const std::string& dest, std::string& kept) {
  kept.clear();
  struct stat st {};
  if (::lstat(dest.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    last_errno = errno;
    return false;
  }
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto slash = dest.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : dest.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? dest : dest.substr(slash + 1);
    const std::string name =
        dir + "." + base + ".kept." + std::to_string(::getpid()) + "." + std::to_string(serial++);
    if (::link(dest.c_str(), name.c_str()) == 0) {
      kept = name;
      return true;
    }
    const int e = errno;
    if (e == EEXIST) continue;
    if (e == EPERM || e == EXDEV || e == EMLINK || e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS) {
      if (copy_file(dest, name)) {
        kept = name;
        return true;
      }
      if (errno == EEXIST) continue;
    }
    last_errno = errno;
    return false;
  }
  last_errno = EEXIST;
  return false;
}

// Whether the file open at fd holds, byte for byte, what the file at path holds; false
// when either cannot be read or they are larger than a text file written whole would be.
bool same_contents(int fd, const std::string& path) {
  constexpr off_t largest = off_t{1} << 22;
  struct stat a {}, b {};
  if (::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0 || !S_ISREG(b.st_mode)) return false;
  if (a.st_size != b.st_size || a.st_size > largest) return false;
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (other < 0) return false;
  const auto read_all = [](int from, std::vector<char>& into) {
    std::size_t got = 0;
    while (got < into.size()) {
      const ssize_t n = ::pread(from, into.data() + got, into.size() - got, static_cast<off_t>(got));
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  };
  std::vector<char> mine(static_cast<std::size_t>(a.st_size)), theirs(static_cast<std::size_t>(a.st_size));
  const bool same = read_all(fd, mine) && read_all(other, theirs) && mine == theirs;
  ::close(other);
  return same;
}

struct connection {
  conn_kind kind = conn_kind::file;
  std::FILE* fp = nullptr;
  std::unique_ptr<char[]> vbuf;  // stdio buffer of a file, freed after fclose
  std::ostream* os = nullptr;
  std::istream* is = nullptr;
  std::string name;
  // A file written whole is written under this temporary name in its directory and renamed
  // to name when it is closed without error; empty for a file written in place.
  std::string temp;
  std::string dest;  // the file the temporary copy replaces (a link's target for a link)
  int temp_slot = -1;  // its slot in the table of temporary files
  bool output = false;  // one of the outputs of a run (open_spec::output)
  bool keep_unchanged = false;  // open_spec::keep_unchanged
  int err_no = 0;  // the system's error of the first failed write
  form fm = form::formatted;
  bool form_checked = false;  // files know their form; streams and standard units take both
  bool can_read = true;
  bool can_write = true;
  bool scratch = false;
  std::uint64_t text_read = 0;  // bytes taken by bounded line reads since the open
  std::int64_t writeback_from = 0;  // start of the bytes of a file written whole not yet sent to the disc
  // stdio needs a seek between a read and a write on the same FILE
  enum class last_op { none, read, write } last = last_op::none;
  // a sequential write ends the file: anything after the write position is cut off once
  bool at_end = true;
};

// Files of an open group: written and closed, waiting under their temporary names until the
// group is committed, and the reports to make once they are in place.
struct held_group {
  bool open = false;
  std::vector<temporary_file> files;
  std::vector<std::function<void()>> reports;

  void discard() {
    for (auto& f : files) remove_temporary(f);
    files.clear();
    reports.clear();
  }
  // Flushes every file to the disc, keeps each previous file under a hidden name, then
  // renames the files in the order they were closed. When one cannot be flushed or kept none
  // is renamed; when a rename fails, or a signal came meanwhile, the files renamed are put
  // back in reverse order (a file that had no previous one removed), so that the previous set
  // is there whole; the kept names go, except that of a previous file that could not be put
  // back, which stays (and is named in kept_note) rather than be lost. The files were sent
  // to the disc when they were closed, so that one journal commit, that of the first flush,
  // mostly holds them all. The signals wait for the whole commit: placed is set when the
  // files stay in place, not_put_back when a previous file stays under its hidden name; a
  // commit undone for a signal fails (EINTR), so that no file is reported as placed.
  int commit(std::atomic<bool>& placed, std::atomic<bool>& not_put_back) {
    const signals_held held;
    int ios = iostat_ok;
    kept_note.clear();
    for (auto& f : files) {
      if (ios == iostat_ok && f.fd >= 0 && ::fsync(f.fd) != 0) {
        last_errno = errno;
        ios = iostat_error;
      }
      if (f.fd >= 0 && ::close(f.fd) != 0 && ios == iostat_ok) {
        last_errno = errno;
        ios = iostat_error;
      }
      f.fd = -1;
    }
    std::vector<std::string> kept(files.size());
    for (std::size_t k = 0; ios == iostat_ok && k < files.size(); ++k) {
      if (!keep_previous(files[k].dest, kept[k])) ios = iostat_error;
    }
    std::size_t renamed = 0;
    for (; ios == iostat_ok && renamed < files.size(); ++renamed) {
      temporary_file& f = files[renamed];
      if (::rename(f.temp.c_str(), f.dest.c_str()) != 0) {
        last_errno = errno;
        ios = iostat_error;
        break;
      }
      forget_temporary(f.slot);
      f.slot = -1;
    }
    const bool interrupted = ios == iostat_ok && signal_waiting();
    if (interrupted) {
      // the set is put back for the signal: nothing is reported as placed
      ios = iostat_error;
      last_errno = EINTR;
    }
    if (ios != iostat_ok) {
      for (std::size_t k = renamed; k-- > 0;) {
        const std::string& dest = files[k].dest;
        if (kept[k].empty()) {
          ::unlink(dest.c_str());
        } else if (::rename(kept[k].c_str(), dest.c_str()) == 0) {
          kept[k].clear();
        } else {
          kept_note += "; the earlier " + dest + " could not be put back (" + std::strerror(errno) +
                       ") and is kept as " + kept[k];
          kept[k].clear();
          not_put_back.store(true);
        }
      }
    } else {
      placed.store(true);
    }
    // the file whose rename failed and those after it (none when all were renamed)
    for (std::size_t k = renamed; k < files.size(); ++k) remove_temporary(files[k]);
    for (const auto& name : kept) {
      if (!name.empty()) ::unlink(name.c_str());
    }
    files.clear();
    return ios;
  }
};

struct unit_table {
  std::mutex mtx;
  std::map<int, connection> units;
  std::array<held_group, 2> groups;  // indexed by group_kind
  // lock files held (lock_file), removed at the end, with the file each names
  struct held_lock {
    std::string name;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
  };
  std::vector<held_lock> locks;

  held_group& group(group_kind k) { return groups[static_cast<std::size_t>(k)]; }
  // The group a file written whole waits in when it is closed, or nullptr.
  held_group* holder(const connection& c) {
    if (c.output && group(group_kind::outputs).open) return &group(group_kind::outputs);
    if (group(group_kind::all_files).open) return &group(group_kind::all_files);
    return nullptr;
  }

  unit_table() { preconnect_all(); }
  // At program end the files still open are closed (their buffers written); memory
  // streams attached by callers may already be gone and are not touched. A file that was
  // being written whole was never finished: its temporary copy goes, the old file stays.
  ~unit_table() {
    for (auto& [u, c] : units) {
      if (c.kind == conn_kind::file) close_connection(c, !c.temp.empty());
    }
    discard_pending();
    for (const auto& l : locks) ::unlink(l.name.c_str());
  }

  void preconnect(int unit) {
    connection c;
    c.kind = unit == stdout_unit ? conn_kind::std_out
           : unit == stderr_unit ? conn_kind::std_err
                                 : conn_kind::std_in;
    c.fp = unit == stdout_unit ? stdout : unit == stderr_unit ? stderr : stdin;
    c.can_read = unit == stdin_unit;
    c.can_write = unit != stdin_unit;
    units[unit] = std::move(c);
  }
  void preconnect_all() {
    preconnect(stdout_unit);
    preconnect(stderr_unit);
    preconnect(stdin_unit);
  }

  void discard_pending() {
    for (auto& g : groups) g.discard();
  }

  // Returns iostat_error when buffered data could not be written out or the file not closed
  // (or, for a file written whole, not renamed into place). delete_file removes the file; for
  // a file written whole it removes the temporary copy and leaves the old file as it was.
  int close_connection(connection& c, bool delete_file) {
    int ios = iostat_ok;
    if (c.kind == conn_kind::file && c.fp != nullptr) {
      if (std::ferror(c.fp) != 0) {
        ios = iostat_error;
        last_errno = c.err_no != 0 ? c.err_no : EIO;
      }
      const bool whole = !c.temp.empty() && !delete_file;
      held_group* g = whole ? holder(c) : nullptr;
      bool unchanged = false;
      int held_fd = -1;
      if (whole && ios == iostat_ok && std::fflush(c.fp) != 0) {
        ios = iostat_error;
        last_errno = errno;
      }
      if (whole && ios == iostat_ok) {
        const int fd = fileno(c.fp);
        unchanged = c.keep_unchanged && same_contents(fd, c.dest);
        last_close_unchanged = unchanged;
        if (unchanged) {
          // the file keeps its bytes and its times; the copy goes
        } else if (c.keep_unchanged && !may_replace(c.dest)) {
          ios = iostat_error;
          last_errno = EACCES;
        } else if (g != nullptr) {
          // a file renamed into place must be on the disc first (a crash after the rename
          // would otherwise leave an empty or short file under the final name): one waiting
          // in a group is sent to the disc now and flushed when the group is committed
          ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
          held_fd = ::dup(fd);
          // with no descriptor to spare (a long batch of files) it is flushed now
          if (held_fd < 0 && ::fsync(fd) != 0) {
            ios = iostat_error;
            last_errno = errno;
          }
        } else if (::fsync(fd) != 0) {
          ios = iostat_error;
          last_errno = errno;
        }
      }
      if (std::fclose(c.fp) != 0 && ios == iostat_ok) {
        ios = iostat_error;
        last_errno = errno;
      }
      c.fp = nullptr;
      if (!c.temp.empty()) {
        temporary_file f{c.temp, c.dest, c.temp_slot, held_fd, c.name};
        if (delete_file || ios != iostat_ok || unchanged) {
          remove_temporary(f);
        } else if (g != nullptr) {
          g->files.push_back(f);
        } else if (!put_in_place(f)) {
          ios = iostat_error;
        }
        c.temp.clear();
        c.temp_slot = -1;
      } else if (delete_file && !c.scratch && !c.name.empty()) {
        std::remove(c.name.c_str());
      }
    } else if (c.os != nullptr) {
      c.os->flush();
    } else if (c.fp == stdout || c.fp == stderr) {
      std::fflush(c.fp);
    }
    return ios;
  }

  // An implicit close (the unit opened or attached again) closes the file as close() does.
  void close_implicitly(connection& c) { close_connection(c, false); }

  connection* find(int unit) {
    auto it = units.find(unit);
    return it == units.end() ? nullptr : &it->second;
  }
};

unit_table& table() {
  static unit_table t;
  return t;
}

bool is_preconnected(int unit) {
  return unit == stdout_unit || unit == stderr_unit || unit == stdin_unit;
}

// Prepares a FILE-backed connection for a read or a write (stdio needs a seek when the
// direction changes; a write in the middle of a file cuts the rest off, as Fortran does).
bool prepare(connection& c, connection::last_op op) {
  if (c.kind != conn_kind::file) return true;
  if (c.last != op && c.last != connection::last_op::none) {
    if (std::fseek(c.fp, 0, SEEK_CUR) != 0) return false;
  }
  if (op == connection::last_op::write && !c.at_end) {
    if (std::fflush(c.fp) != 0) return false;
    const off_t pos = ftello(c.fp);
    if (pos < 0 || ftruncate(fileno(c.fp), pos) != 0) return false;
    c.at_end = true;
  }
  c.last = op;
  return true;
}

bool raw_write(connection& c, const void* data, std::size_t n) {
  if (n == 0) return true;
  if (c.kind == conn_kind::ostream || c.kind == conn_kind::iostream) {
    c.os->write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    return static_cast<bool>(*c.os);
  }
  if (std::fwrite(data, 1, n, c.fp) == n) return true;
  if (c.err_no == 0) c.err_no = errno != 0 ? errno : EIO;
  last_errno = c.err_no;
  return false;
}

// Reads up to n bytes; returns the number read.
std::size_t raw_read(connection& c, void* data, std::size_t n) {
  if (n == 0) return 0;
  if (c.kind == conn_kind::istream || c.kind == conn_kind::iostream) {
    c.is->read(static_cast<char*>(data), static_cast<std::streamsize>(n));
    const auto got = static_cast<std::size_t>(c.is->gcount());
    if (got < n) c.is->clear(c.is->rdstate() & ~(std::ios::failbit | std::ios::eofbit));
    return got;
  }
  return std::fread(data, 1, n, c.fp);
}

// Current read position and total size, where the medium can tell; -1 otherwise.
std::int64_t tell(connection& c) {
  if (c.kind == conn_kind::istream || c.kind == conn_kind::iostream) {
    const auto p = c.is->tellg();
    return p < 0 ? -1 : static_cast<std::int64_t>(p);
  }
  if (c.fp == nullptr) return -1;
  const off_t p = ftello(c.fp);
  return p < 0 ? -1 : static_cast<std::int64_t>(p);
}

std::int64_t total_size(connection& c) {
  if (c.kind == conn_kind::istream || c.kind == conn_kind::iostream) {
    const auto here = c.is->tellg();
    if (here < 0) return -1;
    c.is->seekg(0, std::ios::end);
    const auto end = c.is->tellg();
    c.is->seekg(here);
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
  }
  if (c.fp == nullptr) return -1;
  struct stat st {};
  if (fstat(fileno(c.fp), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool seek_to(connection& c, std::int64_t pos) {
  if (c.kind == conn_kind::istream || c.kind == conn_kind::iostream) {
    c.is->clear();
    c.is->seekg(pos);
    if (c.kind == conn_kind::iostream) c.os->seekp(pos);
    return static_cast<bool>(*c.is);
  }
  if (c.fp == nullptr) return false;
  if (fseeko(c.fp, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
  c.last = connection::last_op::none;
  return true;
}

bool readable(const connection& c) {
  return c.can_read && (c.kind == conn_kind::std_in || c.kind == conn_kind::file ||
                        c.kind == conn_kind::istream || c.kind == conn_kind::iostream);
}
bool writable(const connection& c) {
  return c.can_write && (c.kind == conn_kind::std_out || c.kind == conn_kind::std_err ||
                         c.kind == conn_kind::file || c.kind == conn_kind::ostream ||
                         c.kind == conn_kind::iostream);
}
bool form_ok(const connection& c, form want) { return !c.form_checked || c.fm == want; }

std::uint32_t decode_marker(const std::array<unsigned char, 4>& b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
std::array<unsigned char, 4> encode_marker(std::uint32_t n) {
  return {static_cast<unsigned char>(n & 0xFFu), static_cast<unsigned char>((n >> 8) & 0xFFu),
          static_cast<unsigned char>((n >> 16) & 0xFFu), static_cast<unsigned char>(n >> 24)};
}

// Reads the head marker of the next record and checks it against what the file holds.
// On success n is the record length and the position is at the start of the data.
int read_head(connection& c, std::uint32_t& n) {
  std::array<unsigned char, 4> head{};
  const std::int64_t start = tell(c);
  const std::size_t got = raw_read(c, head.data(), 4);
  if (got == 0) return iostat_end;
  if (got < 4) return iostat_end;  // a file cut inside a marker
  n = decode_marker(head);
  // a negative marker starts a continued (sub-record) record of 2 GiB or more: refused
  if (n > max_record_bytes) return iostat_bad_marker;
  const std::int64_t size = total_size(c);
  if (size >= 0 && start >= 0 && static_cast<std::int64_t>(n) + 8 > size - start) {
    return iostat_bad_marker;
  }
  return iostat_ok;
}

int read_tail(connection& c, std::uint32_t n) {
  std::array<unsigned char, 4> tail{};
  if (raw_read(c, tail.data(), 4) < 4) return iostat_bad_marker;
  return decode_marker(tail) == n ? iostat_ok : iostat_bad_marker;
}

// Reads the data of a record of n bytes into buf; a medium that cannot tell its size is
// read in pieces, so a damaged marker never makes a huge allocation before data exist.
int read_data(connection& c, std::uint32_t n, std::vector<std::byte>& buf) {
  constexpr std::size_t piece = std::size_t{64} << 20;
  buf.clear();
  std::size_t done = 0;
  while (done < n) {
    const std::size_t want = std::min<std::size_t>(piece, n - done);
    buf.resize(done + want);
    const std::size_t got = raw_read(c, buf.data() + done, want);
    done += got;
    if (got < want) {
      buf.clear();
      return iostat_bad_marker;
    }
  }
  return iostat_ok;
}

// Finds the start of the line before position pos in a formatted file (BACKSPACE).
std::int64_t previous_line_start(connection& c, std::int64_t pos) {
  if (pos <= 0) return 0;
  // the newline that ends the previous line sits at pos-1; look for the one before it
  std::int64_t p = pos - 1;
  std::array<char, 4096> chunk{};
  while (p > 0) {
    const std::int64_t from = std::max<std::int64_t>(0, p - static_cast<std::int64_t>(chunk.size()));
    const auto len = static_cast<std::size_t>(p - from);
    if (!seek_to(c, from) || raw_read(c, chunk.data(), len) != len) return -1;
    for (std::size_t k = len; k > 0; --k) {
      if (chunk[k - 1] == '\n') return from + static_cast<std::int64_t>(k);
    }
    p = from;
  }
  return 0;
}

}  // namespace

namespace {

// The directory part of a path ("." for a bare name) and the name in it.
std::pair<std::string, std::string> split_dir(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Creates an empty temporary file beside path, with a unique name, and records it for the
// signal handler: the descriptor, or -1 with last_errno set.
int make_temp_beside(const std::string& path, std::string& temp, int& slot) {
  const auto [dir, base] = split_dir(path);
  temp = dir + "/." + base + ".XXXXXX";
  std::vector<char> buf(temp.begin(), temp.end());
  buf.push_back('\0');
  const signals_held held;
  const int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    last_errno = errno;
    temp.clear();
    slot = -1;
    return -1;
  }
  temp.assign(buf.data());
  slot = remember_temporary(temp);
  return fd;
}

// Opens an existing file to be read without waiting (a named pipe with no writer would make
// a plain open wait for ever) and refuses it unless it is a regular file: a FILE, or nullptr
// with last_errno set.
std::FILE* open_regular_for_reading(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    last_errno = errno;
    return nullptr;
  }
  struct stat st {};
  const bool stat_failed = ::fstat(fd, &st) != 0;
  if (stat_failed || !S_ISREG(st.st_mode)) {
    last_errno = stat_failed ? errno : not_regular_file;
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  std::FILE* fp = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "rb");
  if (fp == nullptr) {
    last_errno = errno;
    ::close(fd);
  }
  return fp;
}

// The file that a write to path replaces: path itself, or the file a symbolic link names
// (through a chain of links, and also when that file does not exist yet), so that replacing
// the file keeps the link. Empty when path is a file that is not an ordinary one (a device
// such as /dev/null, a pipe) or a chain of links that never ends: that is written in place.
std::string replaced_file(const std::string& path, mode_t& mode) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode = 0666 & ~mask;
  std::string target = path;
  struct stat st {};
  for (int hops = 0;; ++hops) {
    if (::lstat(target.c_str(), &st) != 0) return target;  // a new file
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == 40) return {};
    std::vector<char> buf(static_cast<std::size_t>(PATH_MAX) + 1);
    const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    std::string next(buf.data(), static_cast<std::size_t>(n));
    // a relative link names a file from the directory the link is in
    const auto slash = target.rfind('/');
    if (next.front() != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
    target = next;
  }
  if (!S_ISREG(st.st_mode)) return {};
  mode = st.st_mode & 07777;
  return target;
}

}  // namespace

int open(int unit, std::string_view path, open_spec how) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  if (connection* old = t.find(unit)) {
    t.close_implicitly(*old);
    t.units.erase(unit);
  }
  const std::string name(path);
  connection c;
  c.kind = conn_kind::file;
  c.fm = how.fm;
  c.form_checked = true;
  c.name = name;
  c.can_read = how.act != action::write;
  c.can_write = how.act != action::read;

  if (how.stat == status::scratch) {
    c.fp = std::tmpfile();
    if (c.fp == nullptr) last_errno = errno;
    c.scratch = true;
    c.name.clear();
  } else {
    if (name.empty()) {
      last_errno = ENOENT;
      return iostat_error;
    }
    struct stat st {};
    const bool present = ::stat(name.c_str(), &st) == 0;
    if (present && S_ISDIR(st.st_mode)) {
      last_errno = EISDIR;
      return iostat_error;
    }
    if (how.stat == status::old && !present) {
      last_errno = ENOENT;
      return iostat_error;
    }
    if (how.stat == status::new_ && present) {
      last_errno = EEXIST;
      return iostat_error;
    }
    if (how.regular && present && !S_ISREG(st.st_mode)) {
      last_errno = not_regular_file;
      return iostat_not_regular;
    }
    mode_t mode = 0;
    const std::string target = how.stat == status::replace && how.act != action::read && !how.append
                                   ? replaced_file(name, mode)
                                   : std::string();
    if (!target.empty() && !how.keep_unchanged && !may_replace(target)) {
      last_errno = EACCES;
      return iostat_error;
    }
    if (!target.empty()) {
      // A replaced file is written whole under a temporary name and renamed into place by
      // close(): a write that fails or is cut short never leaves a truncated file.
      const int fd = make_temp_beside(target, c.temp, c.temp_slot);
      if (fd < 0) return iostat_error;
      ::fchmod(fd, mode);
      c.fp = ::fdopen(fd, how.act == action::write ? "wb" : "w+b");
      if (c.fp == nullptr) {
        last_errno = errno;
        ::close(fd);
        remove_temporary(c.temp, c.temp_slot);
        return iostat_error;
      }
      c.dest = target;
      c.output = how.output;
      c.keep_unchanged = how.keep_unchanged;
    } else {
      const bool truncate = how.stat == status::replace || how.stat == status::new_;
      if (how.act == action::read) {
        if (!present) {
          last_errno = ENOENT;
          return iostat_error;
        }
        c.fp = how.regular ? open_regular_for_reading(name) : std::fopen(name.c_str(), "rb");
        if (c.fp == nullptr) return last_errno == not_regular_file ? iostat_not_regular : iostat_error;
      } else if (truncate || !present) {
        c.fp = std::fopen(name.c_str(), how.act == action::write ? "wb" : "w+b");
      } else {
        c.fp = std::fopen(name.c_str(), "r+b");
        if (c.fp == nullptr && how.act == action::write) {
          // a file that may be written but not read: append or cut at the first write
          c.fp = std::fopen(name.c_str(), how.append ? "ab" : "wb");
        }
      }
      if (c.fp == nullptr) last_errno = errno;
    }
  }
  if (c.fp == nullptr) return iostat_error;
  c.vbuf = std::make_unique<char[]>(file_buffer_size);
  std::setvbuf(c.fp, c.vbuf.get(), _IOFBF, file_buffer_size);
  if (how.append) {
    if (std::fseek(c.fp, 0, SEEK_END) != 0) {
      last_errno = errno;
      std::fclose(c.fp);
      return iostat_error;
    }
  }
  const std::int64_t size = total_size(c);
  const std::int64_t pos = tell(c);
  c.at_end = size < 0 || pos < 0 || pos >= size;
  t.units[unit] = std::move(c);
  return iostat_ok;
}

int close(int unit, bool delete_file) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  connection* c = t.find(unit);
  if (c == nullptr) return iostat_ok;
  last_close_unchanged = false;
  const int ios = t.close_connection(*c, delete_file);
  t.units.erase(unit);
  if (is_preconnected(unit)) t.preconnect(unit);
  return ios;
}

bool closed_unchanged() { return last_close_unchanged; }

void begin_file_group(group_kind kind) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  held_group& g = t.group(kind);
  g.discard();
  g.open = true;
}

int commit_file_group(group_kind kind) {
  auto& t = table();
  std::vector<std::function<void()>> reports;
  int ios = iostat_ok;
  {
    std::lock_guard lock(t.mtx);
    held_group& g = t.group(kind);
    g.open = false;
    reports.swap(g.reports);
    std::atomic<bool> placed{false};
    std::atomic<bool> not_put_back{false};
    ios = kind == group_kind::outputs ? g.commit(outputs_placed, outputs_not_put_back) : g.commit(placed, not_put_back);
  }
  // said once the files are in place, and with the table free for the messages
  if (ios == iostat_ok)
    for (const auto& r : reports) r();
  return ios;
}

void drop_file_group(group_kind kind) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  held_group& g = t.group(kind);
  g.open = false;
  g.discard();
}

void after_placing(std::string_view path, std::function<void()> report) {
  {
    auto& t = table();
    std::lock_guard lock(t.mtx);
    for (auto& g : t.groups) {
      const bool waits = std::any_of(g.files.begin(), g.files.end(), [&](const temporary_file& f) { return f.name == path; });
      if (g.open && waits) {
        g.reports.push_back(std::move(report));
        return;
      }
    }
  }
  report();
}

void remove_temporaries_on_signals() {
  struct sigaction sa {};
  sa.sa_sigaction = remove_temporaries_and_end;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  // one handler at a time: a second signal waits until the first has ended the program
  add_held_signals(sa.sa_mask);
  signal_thread.store(static_cast<pid_t>(::syscall(SYS_gettid)));
  pthread_sigmask(SIG_BLOCK, nullptr, &held_from_start);
  held_from_start_set = true;
  for (const int s : interrupting_signals) {
    struct sigaction old {};
    if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &sa, nullptr);
  }
}

void remove_temporaries_now() {
  const signals_held held;
  sweep_temporaries();
}

int create_temporary(std::string_view path, std::string& temp, int& slot) {
  return make_temp_beside(std::string(path), temp, slot);
}

void forget_temporary(int slot) {
  if (slot >= 0) temporaries[static_cast<std::size_t>(slot)].state.store(slot_free, std::memory_order_release);
}

int lock_file(std::string_view path) {
  const std::string name(path);
  {
    // a lock this program holds already (a second job run in one process) is its own
    auto& t = table();
    std::lock_guard lock(t.mtx);
    struct stat now {};
    const bool there = ::stat(name.c_str(), &now) == 0;
    for (const auto& l : t.locks) {
      if (l.name == name && there && l.dev == now.st_dev && l.ino == now.st_ino) return iostat_ok;
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    // held from the creation of the file until it is recorded, so that a signal that comes
    // meanwhile removes it too
    const signals_held hold;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      last_errno = errno;
      return iostat_error;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      last_errno = errno;
      ::close(fd);
      return last_errno == EWOULDBLOCK ? iostat_locked : iostat_error;
    }
    // the run that held it may have removed it between the open and the lock: the lock must
    // be on the file the name gives now
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      remember_temporary(name);  // a signal or a fatal stop removes it too
      auto& t = table();
      std::lock_guard lock(t.mtx);
      t.locks.push_back({name, fd, held.st_dev, held.st_ino});
      return iostat_ok;  // held open, and so locked, until the program ends
    }
    ::close(fd);
  }
  last_errno = EAGAIN;
  return iostat_error;
}

int probe_create(std::string_view path) {
  const std::string name(path);
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    last_errno = EISDIR;
    return iostat_error;
  }
  mode_t mode = 0;
  std::string target = replaced_file(name, mode);
  if (target.empty()) target = name;
  std::string temp;
  int slot = -1;
  const int fd = make_temp_beside(target, temp, slot);
  if (fd < 0) return iostat_error;
  ::close(fd);
  remove_temporary(temp, slot);
  return iostat_ok;
}

std::string io_reason() {
  if (last_errno == not_regular_file) return "not a regular file";
  return (last_errno != 0 ? std::string(std::strerror(last_errno)) : "unknown reason") + kept_note;
}

bool refused_not_regular() { return last_errno == not_regular_file; }

bool same_file(int unit_a, int unit_b) {
  if (unit_a == unit_b) return true;
  auto& t = table();
  std::lock_guard lock(t.mtx);
  const connection* a = t.find(unit_a);
  const connection* b = t.find(unit_b);
  if (a == nullptr || b == nullptr) return false;
  if (a->os != nullptr || b->os != nullptr) return a->os == b->os;
  if (a->fp == nullptr || b->fp == nullptr) return false;
  struct stat sa {};
  struct stat sb {};
  if (fstat(fileno(a->fp), &sa) != 0 || fstat(fileno(b->fp), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool is_open(int unit) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  return t.find(unit) != nullptr;
}

bool exists(std::string_view path) {
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0;
}

std::string unit_name(int unit) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  const connection* c = t.find(unit);
  return c == nullptr ? std::string() : c->name;
}

namespace {
void attach_stream(int unit, conn_kind kind, std::ostream* os, std::istream* is) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  if (connection* old = t.find(unit)) {
    t.close_implicitly(*old);
    t.units.erase(unit);
  }
  connection c;
  c.kind = kind;
  c.os = os;
  c.is = is;
  c.can_read = is != nullptr;
  c.can_write = os != nullptr;
  t.units[unit] = std::move(c);
}
}  // namespace

void attach(int unit, std::ostream* os) { attach_stream(unit, conn_kind::ostream, os, nullptr); }
void attach(int unit, std::istream* is) { attach_stream(unit, conn_kind::istream, nullptr, is); }
void attach(int unit, std::iostream* ios) { attach_stream(unit, conn_kind::iostream, ios, ios); }

void detach(int unit) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  connection* c = t.find(unit);
  if (c == nullptr) return;
  if (c->kind == conn_kind::ostream || c->kind == conn_kind::istream ||
      c->kind == conn_kind::iostream) {
    t.close_connection(*c, false);
    t.units.erase(unit);
    if (is_preconnected(unit)) t.preconnect(unit);
  }
}

namespace {

// What an operation does with its unit: the checks it needs before it runs.
enum class use { any, read_text, write_text, read_records, write_records };

// Locks the unit table, finds the unit and checks that it may be used as asked (direction
// and form, with the seek stdio needs between a read and a write); then runs op on the
// connection. Returns iostat_not_open or iostat_error when a check fails, else op's status.
template <class Op>
int on_unit(int unit, use u, Op&& op) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  connection* c = t.find(unit);
  if (c == nullptr) return iostat_not_open;
  // the handler of an interrupting signal flushes the standard streams: it must not find one
  // in the middle of a write
  std::optional<signals_held> held;
  if (c->kind == conn_kind::std_out || c->kind == conn_kind::std_err) held.emplace();
  if (u != use::any) {
    const bool reads = u == use::read_text || u == use::read_records;
    const form fm = u == use::read_text || u == use::write_text ? form::formatted : form::unformatted;
    if (!(reads ? readable(*c) : writable(*c)) || !form_ok(*c, fm)) return iostat_error;
    if (!prepare(*c, reads ? connection::last_op::read : connection::last_op::write)) return iostat_error;
  }
  return op(*c);
}

void flush_connection(connection& c) {
  if (c.os != nullptr) {
    c.os->flush();
  } else if (c.fp != nullptr && c.kind != conn_kind::std_in) {
    std::fflush(c.fp);
  }
}

}  // namespace

void flush(int unit) {
  on_unit(unit, use::any, [](connection& c) {
    flush_connection(c);
    return iostat_ok;
  });
}

void flush_all() {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  const signals_held held;
  for (auto& [u, c] : t.units) flush_connection(c);
  std::fflush(stdout);
  std::fflush(stderr);
}

void rewind(int unit) {
  on_unit(unit, use::any, [](connection& c) {
    if (c.kind == conn_kind::file) {
      std::fflush(c.fp);
      seek_to(c, 0);
      c.at_end = total_size(c) <= 0;
    } else if (c.kind == conn_kind::istream || c.kind == conn_kind::iostream) {
      seek_to(c, 0);
    } else if (c.kind == conn_kind::ostream) {
      c.os->seekp(0);
    }
    return iostat_ok;
  });
}

int write_line(int unit, std::string_view text, bool advance) {
  return write_text(unit, text, advance);
}

int write_text(int unit, std::string_view text, bool advance) {
  return on_unit(unit, use::write_text, [&](connection& c) {
    bool ok = true;
    if (advance) {
      std::string line;
      line.reserve(text.size() + 1);
      line.append(text);
      line.push_back('\n');
      ok = raw_write(c, line.data(), line.size());
    } else {
      ok = raw_write(c, text.data(), text.size());
      // a prompt must be seen before the program waits for the answer
      if (c.kind == conn_kind::std_out || c.kind == conn_kind::std_err) std::fflush(c.fp);
      if (c.os != nullptr) c.os->flush();
    }
    return ok ? iostat_ok : iostat_error;
  });
}

int read_line(int unit, std::string& line) {
  return on_unit(unit, use::read_text, [&](connection& c) {
    if (c.kind == conn_kind::istream || c.kind == conn_kind::iostream) {
      if (!std::getline(*c.is, line)) {
        c.is->clear(c.is->rdstate() & ~std::ios::failbit);
        line.clear();
        return iostat_end;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return iostat_ok;
    }
    line.clear();
    char* raw = nullptr;
    std::size_t cap = 0;
    const ssize_t len = ::getline(&raw, &cap, c.fp);
    if (len < 0) {
      std::free(raw);
      const bool failed = std::ferror(c.fp) != 0;
      std::clearerr(c.fp);
      return failed ? iostat_error : iostat_end;
    }
    auto n = static_cast<std::size_t>(len);
    if (n > 0 && raw[n - 1] == '\n') --n;
    if (n > 0 && raw[n - 1] == '\r') --n;  // a CR-LF line ending reads as one line end
    line.assign(raw, n);
    std::free(raw);
    c.at_end = false;
    // a last line without its newline still reads as a line
    return iostat_ok;
  });
}

int read_line(int unit, std::string& line, const line_limits& lim) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  line.clear();
  connection* c = t.find(unit);
  if (c == nullptr) return iostat_not_open;
  if (!readable(*c) || !form_ok(*c, form::formatted)) return iostat_error;
  const bool stream = c->kind == conn_kind::istream || c->kind == conn_kind::iostream;
  if (!stream && !prepare(*c, connection::last_op::read)) return iostat_error;
  // one character at a time: a line is never taken in beyond its capacity
  auto next = [&]() -> int {
    if (stream) {
      char ch = 0;
      if (!c->is->get(ch)) {
        c->is->clear(c->is->rdstate() & ~(std::ios::failbit | std::ios::eofbit));
        return EOF;
      }
      return static_cast<unsigned char>(ch);
    }
    return std::getc(c->fp);
  };
  bool any = false;
  for (;;) {
    const int ch = next();
    if (ch == EOF) {
      if (!stream && std::ferror(c->fp) != 0) {
        std::clearerr(c->fp);
        return iostat_error;
      }
      if (!stream) std::clearerr(c->fp);
      if (!any) return iostat_end;
      break;  // a last line without its newline still reads as a line
    }
    any = true;
    if (++c->text_read > lim.maxfile) return iostat_file_too_long;
    if (ch == '\n') break;
    if (line.size() >= lim.maxline) return iostat_line_too_long;
    line.push_back(static_cast<char>(ch));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();  // a CR-LF line ending
  if (!stream) c->at_end = false;
  return iostat_ok;
}

std::int64_t bytes_left(int unit) {
  auto& t = table();
  std::lock_guard lock(t.mtx);
  connection* c = t.find(unit);
  if (c == nullptr) return -1;
  const std::int64_t here = tell(*c);
  const std::int64_t size = total_size(*c);
  if (here < 0 || size < 0) return -1;
  return std::max<std::int64_t>(size - here, 0);
}

// A file written whole is flushed to the disc before it is renamed into place. Its large
// records are handed to the disc as they are written, without waiting, so that most of the
// file is already on its way when the final flush waits for it (a dump of 64 MB otherwise
// waits for all of it at the end). Only the start of the write-back is asked for here; the
// flush at the close still reports any failure.
namespace {
constexpr std::uint64_t writeback_bytes = 4u << 20;

void start_writeback(connection& c) {
  if (c.kind != conn_kind::file || c.fp == nullptr || c.temp.empty()) return;
  if (std::fflush(c.fp) != 0) return;  // the error stays on the stream for the close
  const int fd = fileno(c.fp);
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  if (end <= c.writeback_from) return;
  ::sync_file_range(fd, c.writeback_from, end - c.writeback_from, SYNC_FILE_RANGE_WRITE);
  c.writeback_from = end;
}
}  // namespace

int write_record(int unit, std::span<const std::span<const std::byte>> parts) {
  std::uint64_t total = 0;
  for (const auto& p : parts) total += p.size();
  if (total > max_record_bytes) return iostat_error;
  return on_unit(unit, use::write_records, [&](connection& c) {
    const auto marker = encode_marker(static_cast<std::uint32_t>(total));
    bool ok = raw_write(c, marker.data(), marker.size());
    for (const auto& p : parts) ok = ok && raw_write(c, p.data(), p.size());
    ok = ok && raw_write(c, marker.data(), marker.size());
    if (ok && total >= writeback_bytes) start_writeback(c);
    return ok ? iostat_ok : iostat_error;
  });
}

int write_record_pieces(int unit, std::uint64_t nbytes,
                        const std::function<void(std::uint64_t offset, std::span<std::byte> piece)>& fill) {
  if (nbytes > max_record_bytes) return iostat_error;
  return on_unit(unit, use::write_records, [&](connection& c) {
    const auto marker = encode_marker(static_cast<std::uint32_t>(nbytes));
    bool ok = raw_write(c, marker.data(), marker.size());
    thread_local std::vector<std::byte> piece;
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(nbytes, record_piece_bytes)));
    for (std::uint64_t off = 0; ok && off < nbytes; off += piece.size()) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), nbytes - off));
      fill(off, std::span<std::byte>(piece.data(), n));
      ok = raw_write(c, piece.data(), n);
    }
    ok = ok && raw_write(c, marker.data(), marker.size());
    if (ok && nbytes >= writeback_bytes) start_writeback(c);
    return ok ? iostat_ok : iostat_error;
  });
}

int write_record(int unit, std::span<const std::byte> data) {
  const std::array<std::span<const std::byte>, 1> parts{data};
  return write_record(unit, std::span<const std::span<const std::byte>>(parts));
}

int read_record(int unit, std::vector<std::byte>& buf) {
  buf.clear();
  return on_unit(unit, use::read_records, [&](connection& c) {
    c.at_end = false;
    std::uint32_t n = 0;
    if (const int ierr = read_head(c, n); ierr != iostat_ok) return ierr;
    if (const int ierr = read_data(c, n, buf); ierr != iostat_ok) return ierr;
    if (const int ierr = read_tail(c, n); ierr != iostat_ok) {
      buf.clear();
      return ierr;
    }
    return iostat_ok;
  });
}

int skip_record(int unit) {
  return on_unit(unit, use::read_records, [&](connection& c) {
    c.at_end = false;
    std::uint32_t n = 0;
    if (const int ierr = read_head(c, n); ierr != iostat_ok) return ierr;
    const std::int64_t start = tell(c);
    if (start >= 0 && total_size(c) >= 0) {
      if (!seek_to(c, start + n)) return iostat_error;
      c.last = connection::last_op::read;
    } else {
      std::vector<std::byte> scratch;
      if (const int ierr = read_data(c, n, scratch); ierr != iostat_ok) return ierr;
    }
    return read_tail(c, n);
  });
}

int backspace(int unit) {
  return on_unit(unit, use::any, [](connection& cn) {
    connection* c = &cn;
    if (c->kind != conn_kind::file && c->kind != conn_kind::istream &&
        c->kind != conn_kind::iostream) {
      return iostat_error;
    }
    if (c->fp != nullptr) std::fflush(c->fp);
    const std::int64_t pos = tell(*c);
    if (pos < 0) return iostat_error;
    if (pos == 0) return iostat_ok;  // at the start of the file BACKSPACE does nothing
    std::int64_t target = 0;
    if (c->form_checked && c->fm == form::formatted) {
      target = previous_line_start(*c, pos);
      if (target < 0) return iostat_error;
    } else {
      // the tail marker of the record before the position gives its length
      if (pos < 8 || !seek_to(*c, pos - 4)) return iostat_bad_marker;
      std::array<unsigned char, 4> tail{};
      if (raw_read(*c, tail.data(), 4) < 4) return iostat_bad_marker;
      const std::uint32_t n = decode_marker(tail);
      if (n > max_record_bytes || static_cast<std::int64_t>(n) + 8 > pos) return iostat_bad_marker;
      target = pos - 8 - static_cast<std::int64_t>(n);
      std::array<unsigned char, 4> head{};
      if (!seek_to(*c, target) || raw_read(*c, head.data(), 4) < 4 || decode_marker(head) != n) {
        seek_to(*c, pos);
        return iostat_bad_marker;
      }
    }
    if (!seek_to(*c, target)) return iostat_error;
    c->at_end = false;
    return iostat_ok;
  });
}

record_writer& record_writer::put_string(std::string_view s, std::size_t len) {
  const std::size_t n = std::min(s.size(), len);
  const auto* p = reinterpret_cast<const std::byte*>(s.data());
  buf_.insert(buf_.end(), p, p + n);
  buf_.insert(buf_.end(), len - n, std::byte{' '});
  return *this;
}

int record_reader::read(int unit) {
  pos_ = 0;
  return read_record(unit, buf_);
}

int record_reader::get_logical(bool& b) {
  std::int32_t v = 0;
  const int ierr = get(v);
  if (ierr == iostat_ok) b = v != 0;
  return ierr;
}

int record_reader::get_string(std::string& s, std::size_t len) {
  if (pos_ + len > buf_.size()) return iostat_past_record;
  s.assign(reinterpret_cast<const char*>(buf_.data() + pos_), len);
  pos_ += len;
  return iostat_ok;
}

}  // namespace corvane::fort
