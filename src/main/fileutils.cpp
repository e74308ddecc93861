// File-name and text-table utilities.
#include "main/fileutils.hpp"
#include "main/io.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "main/fort/fort.hpp"

namespace corvane::fileutils {

namespace {


// A blank-padded text keeps its length (cut or padded); a trimmed one takes the result whole.
void assign_keeping_length(std::string& target, std::string value) {
  const std::size_t len = target.size();
  const bool padded = len > fort::len_trim(target);
  target = padded ? fort::fixed(value, len) : std::move(value);
}

// A unit number that no one holds, for files opened and closed inside one call.
int free_unit() {
  // Nothing reserves the number found here. It counts as held only once the caller opens it, so
  // the open must follow directly.
  int u = 1001;
  while (fort::is_open(u)) ++u;
  return u;
}

bool read_digits(std::string_view s, long long& v) {
  // Eighteen digits always fit a long long, so neither the conversion nor the num + 1 in
  // getnextfilename can overflow. On false, v keeps its old value.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  v = std::strtoll(std::string(s).c_str(), nullptr, 10);
  return true;
}

}  // namespace

void strip_extension(std::string& string, std::string_view ext) {
  // An empty ext would be found at position 0 and the whole name erased.
  if (ext.empty()) return;
  const std::size_t p = string.find(ext);
  if (p != std::string::npos) string.erase(p);
}

std::string lcase(std::string_view string) {
  std::string r(string);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string ucase(std::string_view string) {
  std::string r(string);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

void append_number(std::string& string, int j) {
  // The digits follow the last non-blank character. In a padded text they use up the padding, and
  // those that do not fit are cut: five characters holding "dust " with j = 12 become "dust1".
  assign_keeping_length(string, fort::trim(string) + std::to_string(j));
}

void string_delete(std::string& string, std::string_view skey) {
  // An empty key is found at position 0 every time and erases nothing, so the loop would never
  // end.
  if (skey.empty()) return;
  std::size_t p = string.find(skey);
  while (p != std::string::npos) {
    string.erase(p, skey.size());
    // Searching again from the start also catches a key formed by closing a gap: "aabb" without
    // "ab" becomes "ab", then empty.
    p = string.find(skey);
  }
}

std::string basename(std::string_view string) {
  const std::size_t n = fort::len_trim(string);
  if (n <= 1) return std::string(string);
  // i - 2 starts at the last but one non-blank character, which leaves a final slash out of the
  // search: "a/b/" gives "b/".
  for (std::size_t i = n; i >= 2; --i) {
    if (string[i - 2] == '/') return std::string(string.substr(i - 1));
  }
  return std::string(string);
}

void make_tags_unique(int ntags, std::span<std::string> tags) {
  const int n = std::min<int>(ntags, static_cast<int>(tags.size()));
  if (n < 1) return;
  // A copy, because the first tag of a run is itself renumbered; later tags must still be compared
  // with the unnumbered text.
  std::string tagprev = tags[0];
  int i = 0;
  for (int j = 2; j <= n; ++j) {
    std::string& tag = tags[static_cast<std::size_t>(j - 1)];
    if (fort::eq(tag, tagprev)) {
      ++i;
      // A run is only recognised at its second tag, so the first is numbered retroactively. For
      // three equal tags, i goes 1, then 2 at the second tag and 3 at the third.
      if (i == 1) {
        append_number(tags[static_cast<std::size_t>(j - 2)], 1);
        i = 2;
      }
      append_number(tag, i);
    } else {
      tagprev = tag;
      i = 0;
    }
  }
}

void get_idot(std::string_view string, std::size_t& idot, std::size_t& istartnum, std::size_t& ilen) {
  const std::size_t lt = fort::len_trim(string);
  // Two digits at the end mark a trailing number even if the name contains a dot; otherwise the
  // field is sought just before the first dot.
  if (lt >= 2 && is_digit(string[lt - 1]) && is_digit(string[lt - 2])) {
    idot = lt + 1;
  } else {
    const std::size_t p = string.find('.');
    idot = p == std::string_view::npos ? lt + 1 : p + 1;
  }
  // Walks back over the digits before idot. For "relax_009.dat", idot is 10, istartnum stops at 7
  // and ilen is 3.
  istartnum = idot;
  while (istartnum > 1 && is_digit(string[istartnum - 2])) --istartnum;
  ilen = idot - istartnum;
}

std::string getnextfilename(std::string_view filename) {
  std::size_t idot = 0;
  std::size_t istart = 0;
  std::size_t ilen = 0;
  get_idot(filename, idot, istart, ilen);
  const std::string f = fort::trim(filename);
  if (ilen == 0) return f + "001";
  long long num = 0;
  // get_idot has passed only digits, so this fails just for a field longer than 18 digits.
  if (!read_digits(f.substr(istart - 1, ilen), num)) {
    fort::write_line(io::iprint, " internal error in getnextfilename");
    return f + "001";
  }
  std::string digits = std::to_string(num + 1);
  // Restores the leading zeros: 009 becomes 10, then "010". 999 becomes "1000", which is already
  // wider than its field.
  if (digits.size() < ilen) digits = std::string(ilen - digits.size(), '0') + digits;
  return f.substr(0, istart - 1) + digits + f.substr(idot - 1);
}

int numfromfile(std::string_view filename) {
  // Dots and digits in directory names must not be taken for the number field.
  const std::string b = basename(filename);
  std::size_t idot = 0;
  std::size_t istart = 0;
  std::size_t ilen = 0;
  get_idot(b, idot, istart, ilen);
  if (ilen == 0) return 0;
  long long num = 0;
  if (!read_digits(std::string_view(b).substr(istart - 1, ilen), num) || num > 2147483647LL) return -1;
  return static_cast<int>(num);
}

bool files_are_sequential(std::span<const std::string> filenames) {
  if (filenames.size() < 2) return false;
  for (std::size_t i = 1; i < filenames.size(); ++i) {
    if (!fort::eq(filenames[i], getnextfilename(filenames[i - 1]))) return false;
  }
  return true;
}

int get_nlines(std::string_view string) {
  const int iu = free_unit();
  if (fort::open(iu, fort::trim(string), {.stat = fort::status::old, .act = fort::action::read}) != 0) return 0;
  // Any failed read ends the count, so an error or an exceeded limit returns the lines read so
  // far.
  int n = 0;
  std::string line;
  while (fort::read_line(iu, line, table_limits) == 0) ++n;
  fort::close(iu);
  return n;
}

void skip_header(int iunit, int nheader, int* ierror) {
  std::string line;
  for (int i = 1; i <= nheader; ++i) {
    const int ierr = fort::read_line(iunit, line, table_limits);
    // The loop goes on after a failed read, so ierror ends up with the status of the last failure.
    if (ierr == 0) continue;
    if (ierror) {
      *ierror = ierr;
    } else if (ierr > 0) {
      fort::write_line(io::iprint, " ERROR skipping header line " + std::to_string(i));
    } else {
      fort::write_line(io::iprint, " ERROR! end-of-file reading header line " + std::to_string(i));
    }
  }
}

int ncolumnsline(std::string_view line) {
  std::vector<std::string> items;
  fort::split_list(line, items);
  int n = 0;
  for (const auto& it : items) {
    if (n >= maxcolumns) break;
    // The count is that of a free-format read into scratch values preset to -666: a slash
    // ends the read, a null value (",") leaves its scratch value at -666, and a value of
    // exactly -666 reads as one; each of these ends the count.
    if (it == "/" || it == ",") break;
    double x = -666.0;
    if (fort::read_value(it, x) != 0) break;
    // Written as a negated comparison so that a NaN, for which every comparison is false, ends the
    // count too.
    if (!(std::fabs(x + 666.0) > fort::tiny8)) break;
    ++n;
  }
  if (n == maxcolumns) fort::write_line(io::iprint, "*** ERROR: too many columns in file");
  return n;
}

void get_ncolumns(int lunit, int& ncolumns, int& nheaderlines) {
  nheaderlines = 0;
  ncolumns = 0;
  int ncolprev = 0;
  int ncolsthisline = 0;
  bool nansinfile = false;
  bool infsinfile = false;
  std::string line;
  int ierr = 0;
  for (;;) {
    std::string buf;
    ierr = fort::read_line(lunit, buf, table_limits);
    // After a failed read, line and ncolsthisline keep their previous values. A table with a
    // single data row thus matches itself at the end of the file and is still recognised.
    if (ierr == 0) line = buf.size() > maxlinelen ? buf.substr(0, maxlinelen) : buf;
    if (line.find("NaN") != std::string::npos) nansinfile = true;
    if (line.find("Inf") != std::string::npos) infsinfile = true;
    if (ierr == 0) ncolsthisline = ncolumnsline(line);
    ncolumns = ncolsthisline;
    ++nheaderlines;
    // Data begin at the first two successive lines with the same non-zero column count.
    if (fort::len_trim(line) > 0 && ncolsthisline == ncolprev && ncolsthisline > 0) break;
    if (ierr != 0) break;
    ncolprev = ncolsthisline;
  }
  // Both matching lines were counted as well. One title line followed by two rows of three numbers
  // stops at 3, leaving 1 header line.
  nheaderlines = std::max(nheaderlines - 2, 0);
  // A read error (positive status) discards the count, while the end of the file (negative) does
  // not.
  if (ierr > 0 || ncolsthisline == 0) ncolumns = 0;
  if (nansinfile) fort::write_line(io::iprint, " INDIAN BREAD WARNING!! NaNs in file!!");
  if (infsinfile) fort::write_line(io::iprint, " WARNING!! Infs in file!!");
  fort::rewind(lunit);
  if (ncolumns == 0) {
    fort::write_line(io::iprint, " ERROR: no columns of real numbers found");
  } else {
    fort::write_line(io::iprint, " number of data columns = " + fort::format("(i3)", ncolumns));
  }
}

}  // namespace corvane::fileutils
