#pragma once
// The unit table: Fortran unit numbers mapped to open files and streams.
// Unit 6 is standard output, 0 standard error and 5 standard input, as in Fortran.
// Tests attach a unit to a memory stream to read what a module writes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::fort {

inline constexpr int stdin_unit = 5;
inline constexpr int stdout_unit = 6;
inline constexpr int stderr_unit = 0;

// iostat values returned by the unit and record operations.
inline constexpr int iostat_ok = 0;
inline constexpr int iostat_end = -1;           // end of file
inline constexpr int iostat_error = 1;          // file cannot be opened, read or written
inline constexpr int iostat_past_record = 2;    // read past the end of an unformatted record
inline constexpr int iostat_bad_marker = 3;     // record length markers that disagree or are damaged
inline constexpr int iostat_not_open = 4;       // unit not connected
inline constexpr int iostat_line_too_long = 5;  // a text line longer than the reader's capacity
inline constexpr int iostat_file_too_long = 6;  // more text than the reader takes from one file
inline constexpr int iostat_not_regular = 7;    // an input refused: not a regular file (open_spec::regular)
inline constexpr int iostat_locked = 8;         // the file is locked by another process (lock_file)
inline constexpr int iostat_missing_value = 9;  // a table read found a null value or a slash for a number

enum class form { formatted, unformatted };
enum class status { unknown, old, new_, replace, scratch };
enum class action { readwrite, read, write };

struct open_spec {
  status stat = status::unknown;
  action act = action::readwrite;
  form fm = form::formatted;
  bool append = false;  // position='append'
  // One of the outputs of a run (dump, disc summary, runtime input file): a file written
  // whole that, while a group of outputs is open, waits in it (see begin_file_group).
  bool output = false;
  // Refuse a file that is not a regular one (a named pipe, a device, a socket): an input
  // read whole must not wait for ever for a writer. The open itself never blocks.
  bool regular = false;
  // A file written whole whose new contents are, byte for byte, those of the file it would
  // replace leaves that file as it was, times included (a text file written again unchanged).
  bool keep_unchanged = false;
};

// OPEN: connect unit to the file at path. Returns iostat (0 on success).
// A file opened for writing with status replace is written whole: the data go to a new
// temporary file in the directory of the file replaced, which close() flushes to the disc
// (fsync) and renames into place. Through a symbolic link (a chain of them, or one naming a
// file that does not exist yet) the file replaced is the link's target, so that the link
// stays. Until then, and for ever when the write fails or the program stops first, the
// previous file stays as it was. A previous file that may not be written (mode 444, or not
// writable by this user) is not replaced: the open (or, with keep_unchanged, the close of new
// contents) fails with "Permission denied". A path that names a device or a pipe is written
// in place.
int open(int unit, std::string_view path, open_spec how = {});
// CLOSE: with delete_file, status='delete' (for a file written whole: the new data are
// dropped and the previous file kept). Closing a unit that is not open does nothing.
// Returns iostat_error when data still buffered could not be written, the close failed (a
// full disc) or the file written whole could not be renamed into place, else 0.
int close(int unit, bool delete_file = false);
// True when the last close on this thread found a file opened with keep_unchanged to hold
// the bytes of the file it would replace, and left that file as it was.
bool closed_unchanged();
// A group of files written whole that appear together or not at all: from begin_file_group
// on, each file closed without error waits under its temporary name; commit_file_group
// renames them all into place (iostat_error when one cannot be), drop_file_group (or the end
// of the program, or a signal) removes them. The commit replaces the previous files as one
// set or not at all: each previous file is kept under a hidden name (a second hard link) until
// every rename has succeeded, and put back when one fails (one that cannot be put back stays
// under its hidden name, never removed); a signal that comes during the commit waits for it
// to end, and then, the set being undone, finds the previous files. A group of all files holds every file written
// whole; the group of outputs only the files opened with open_spec::output, and takes them
// before a group of all files open at the same time does. Each kind has one group at a time.
enum class group_kind { all_files, outputs };
void begin_file_group(group_kind kind = group_kind::all_files);
int commit_file_group(group_kind kind = group_kind::all_files);
void drop_file_group(group_kind kind = group_kind::all_files);
// A group for the length of a scope: dropped on leaving it (a stop included) unless committed.
class file_group {
 public:
  explicit file_group(group_kind kind = group_kind::all_files) : kind_(kind) { begin_file_group(kind); }
  ~file_group() {
    if (!done_) drop_file_group(kind_);
  }
  file_group(const file_group&) = delete;
  file_group& operator=(const file_group&) = delete;
  int commit() {
    done_ = true;
    return commit_file_group(kind_);
  }

 private:
  group_kind kind_;
  bool done_ = false;
};
// A report of a file written whole, made when the file is in place: at once when path is in
// place already (or was written in place), else when the group it waits in is committed;
// never when the group is dropped.
void after_placing(std::string_view path, std::function<void()> report);
// From this call on, SIGINT, SIGTERM, SIGHUP and SIGPIPE (a log whose reader has ended)
// remove the temporary files of the writes in progress (and of groups not committed), flush
// standard output and standard error, end both with a line saying that the run was
// interrupted and whether the files of a group of outputs were put in place or the earlier
// files kept, and end the program with status 128 + the signal's number. Only the thread that
// made this call acts on them, and not while it creates, renames or removes a temporary file
// or commits a group: another thread that takes one hands it on. A signal that was ignored
// when the program started (nohup) stays ignored.
void remove_temporaries_on_signals();
// Removes at once the temporary files of the writes in progress and of groups not committed,
// for a stop that cannot leave by the usual way (a fatal error inside a parallel region).
void remove_temporaries_now();
// A temporary file beside path (".<name>.XXXXXX" in its directory), created empty and
// recorded, so that a signal or a fatal stop removes it while it is there: its descriptor,
// or -1 (reason: io_reason()). forget_temporary ends the record once the file has been
// renamed into place or removed.
int create_temporary(std::string_view path, std::string& temp, int& slot);
void forget_temporary(int slot);
// Creates the lock file at path (or opens the one there) and takes an advisory lock on it for
// the rest of the program, at whose end (a signal or a fatal stop included) it is removed:
// iostat_ok, iostat_locked when another process holds it, iostat_error when it cannot be
// created (reason: io_reason()).
int lock_file(std::string_view path);
// Whether a file written whole could be created at path now: creates and removes a temporary
// file of a unique name beside it. Returns iostat_ok or iostat_error (reason: io_reason()).
int probe_create(std::string_view path);
// The system's reason for the last failed open, write, close or rename ("No such file or
// directory", "No space left on device", ...); after a failed commit of a group, followed by
// the earlier files that could not be put back and the hidden names they are kept under.
std::string io_reason();
// Whether the last failed open of this thread refused its file for not being a regular one
// (open_spec::regular): a reader that reports failures by its own codes names the cause.
bool refused_not_regular();
// Whether two units write to the same file, terminal or memory stream (standard output and
// standard error sent to one terminal are the same).
bool same_file(int unit_a, int unit_b);
bool is_open(int unit);
// INQUIRE(file=path, exist=...)
bool exists(std::string_view path);
// Name of the file connected to unit ("" if none).
std::string unit_name(int unit);
// Connect a unit to a caller-owned memory stream (for tests and internal files).
void attach(int unit, std::ostream* os);
void attach(int unit, std::istream* is);
// A stream that is read and written (std::stringstream): records written can be read back.
void attach(int unit, std::iostream* ios);
void detach(int unit);
void flush(int unit);
void flush_all();
void rewind(int unit);

// Formatted I/O on a unit.
int write_line(int unit, std::string_view text, bool advance = true);
// Reads one line (without its newline). Returns 0, iostat_end at end of file, or an error.
int read_line(int unit, std::string& line);
// Capacities of a bounded line read: the characters of one line, and the bytes that reads
// of this kind take from the file since it was opened.
struct line_limits {
  std::size_t maxline = 0;
  std::uint64_t maxfile = 0;
};
// Reads one line, as read_line, but never more than the limits allow, so that a file that
// never ends (a device, a pipe) cannot make it read without end: a line longer than maxline
// gives iostat_line_too_long, a line that goes past maxfile bytes iostat_file_too_long, and
// the unit is then positioned nowhere useful (the caller stops reading it).
int read_line(int unit, std::string& line, const line_limits& lim);
// Bytes between the position of the unit and the end of its file; -1 when the medium
// cannot tell (a pipe, a device, a unit that is not open).
std::int64_t bytes_left(int unit);

// Sequential unformatted records: a 4-byte little-endian length, the data, the length again.
// Writes one record made of the concatenated parts. Records of 2 GiB or more are refused
// (returns iostat_error); callers stop through io::fatal.
int write_record(int unit, std::span<const std::span<const std::byte>> parts);
int write_record(int unit, std::span<const std::byte> data);
// Writes one record of nbytes whose data are made piece by piece: fill(offset, piece) fills
// each consecutive piece (at most record_piece_bytes, small enough to stay in the cache
// between being made and being written), so that a large gathered array never needs a
// buffer of its own. Returns as write_record does.
inline constexpr std::size_t record_piece_bytes = std::size_t{1} << 18;
int write_record_pieces(int unit, std::uint64_t nbytes,
                        const std::function<void(std::uint64_t offset, std::span<std::byte> piece)>& fill);
// Reads the next whole record into buf. Returns 0, iostat_end, iostat_bad_marker or iostat_error.
int read_record(int unit, std::vector<std::byte>& buf);
// Skips the next record without keeping its data.
int skip_record(int unit);
// Moves back over the record just read or written (BACKSPACE).
int backspace(int unit);

// Assembles one unformatted record, then writes it in one call.
class record_writer {
 public:
  template <class T>
  record_writer& put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const std::byte*>(&v);
    buf_.insert(buf_.end(), p, p + sizeof(T));
    return *this;
  }
  template <class T>
  record_writer& put(std::span<const T> v) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* p = reinterpret_cast<const std::byte*>(v.data());
    buf_.insert(buf_.end(), p, p + v.size_bytes());
    return *this;
  }
  // A Fortran logical: 4 bytes, 1 for true and 0 for false.
  record_writer& put_logical(bool b) { return put(static_cast<std::int32_t>(b ? 1 : 0)); }
  // A character(len) value, cut or blank-padded.
  record_writer& put_string(std::string_view s, std::size_t len);
  void clear() { buf_.clear(); }
  int write(int unit) const { return write_record(unit, std::span<const std::byte>(buf_)); }

 private:
  std::vector<std::byte> buf_;
};

// Reads one unformatted record and hands out its items in order; reading past the end of
// the record returns iostat_past_record and leaves the target unchanged.
class record_reader {
 public:
  int read(int unit);
  template <class T>
  int get(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (pos_ + sizeof(T) > buf_.size()) return iostat_past_record;
    std::memcpy(&v, buf_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return iostat_ok;
  }
  template <class T>
  int get(std::span<T> v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (pos_ + v.size_bytes() > buf_.size()) return iostat_past_record;
    std::memcpy(v.data(), buf_.data() + pos_, v.size_bytes());
    pos_ += v.size_bytes();
    return iostat_ok;
  }
  int get_logical(bool& b);
  int get_string(std::string& s, std::size_t len);
  std::size_t size() const { return buf_.size(); }
  std::size_t remaining() const { return buf_.size() - pos_; }

 private:
  std::vector<std::byte> buf_;
  std::size_t pos_ = 0;
};

}  // namespace corvane::fort
