// Dump file records: identification record, header sections, block headers and tagged
// arrays, written and read as Fortran sequential unformatted records.
#include "main/dump_utils.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>
#include <new>
#include <utility>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace corvane::dump_utils {

namespace {

// Writes and reads dump files as a fixed sequence of records: an identification pair, eight header
// sections in the order of their data type codes, block headers with the number of arrays of each
// type, then a tag record and a data record for each array. Array writers are called in two passes
// with the same arguments, first to count into nums and then to write, so the block header can
// precede the data. Array readers take a tag already read from the file and share the matched
// flag, so that one of them consumes the data record. Most faults come back as a status, but a
// value that is not finite stops the run.
const std::string blank_tag(lentag, ' ');

std::string fixed_tag(std::string_view t) { return fort::fixed(t, lentag); }

// The tag and value lists of one section, by data type code.
template <int K>
auto& tags_of(dump_h& h) {
  // The order of this chain fixes which list a type code means, and vals_of must keep the same
  // order, or tags would be paired with values of another type. Codes 1 and 4 both hold 32-bit
  // integers but remain separate sections, as do 6 and 8 for doubles.
  if constexpr (K == 1) return h.inttags;
  else if constexpr (K == 2) return h.int1tags;
  else if constexpr (K == 3) return h.int2tags;
  else if constexpr (K == 4) return h.int4tags;
  else if constexpr (K == 5) return h.int8tags;
  else if constexpr (K == 6) return h.realtags;
  else if constexpr (K == 7) return h.real4tags;
  else return h.real8tags;
}
template <int K>
auto& vals_of(dump_h& h) {
  if constexpr (K == 1) return h.intvals;
  else if constexpr (K == 2) return h.int1vals;
  else if constexpr (K == 3) return h.int2vals;
  else if constexpr (K == 4) return h.int4vals;
  else if constexpr (K == 5) return h.int8vals;
  else if constexpr (K == 6) return h.realvals;
  else if constexpr (K == 7) return h.real4vals;
  else return h.real8vals;
}
// The cast lets the const form reuse the chain above; the result is handed out as const, so the
// header is not changed through it.
template <int K>
const auto& tags_of(const dump_h& h) { return tags_of<K>(const_cast<dump_h&>(h)); }
template <int K>
const auto& vals_of(const dump_h& h) { return vals_of<K>(const_cast<dump_h&>(h)); }

// A section allocated with zero entries counts as not held, the same as one that was not
// allocated.
template <int K>
bool held(const dump_h& h) {
  return tags_of<K>(h).size() > 0 && vals_of<K>(h).size() > 0;
}

// Appends one entry after the nums(K) entries in use: with 3 in use the new one goes to position
// 4. ierr is set on failure and left alone on success, so a caller can clear it once, add many
// values and test it at the end.
template <int K, class T>
void add_one(T v, std::string_view t, dump_h& h, int& ierr) {
  auto& tags = tags_of<K>(h);
  auto& vals = vals_of<K>(h);
  const long i = h.nums(K) + 1;
  // A full or missing section is refused before the count is raised, so nums, tags and values stay
  // in step.
  if (!held<K>(h) || i > vals.size() || i > tags.size()) {
    ierr = 1;
    return;
  }
  h.nums(K) = static_cast<std::int32_t>(i);
  vals(i) = v;
  tags(i) = fixed_tag(t);
}

// Each element becomes an entry of its own under the same tag, which is the layout that
// extract_array gathers up again. If the section fills part way, the elements already added remain
// and ierr is 1.
template <int K, class T>
void add_arr(std::span<const T> v, std::string_view t, dump_h& h, int& ierr) {
  for (const T& x : v) add_one<K>(x, t, h, ierr);
}

// The key with leading blanks removed, compared ignoring trailing blanks.
bool key_matches(std::string_view stored, std::string_view key) {
  return fort::eq(stored, fort::trim(fort::adjustl(key)));
}

void not_found(std::string_view t) {
  fort::write_list(io::iprint, "ERROR: could not find " + fort::strip(t) + " in header");
}

// Looks up a single value by tag. The first entry that matches wins, so a value added under a
// repeated tag yields its first element.
template <class T>
void extract_scalar(std::string_view t, T& val, std::span<const T> arr, std::span<const std::string> tags,
                    int ntags, int& ierr, const extract_opts<T>& opts) {
  // Failure is assumed until a match is found, and val receives the default or zero at once, so
  // the caller has a defined value either way.
  ierr = 1;
  val = opts.default_value.value_or(T{});
  const long n = std::min<long>(ntags, static_cast<long>(tags.size()));
  for (long i = 1; i <= n; ++i) {
    if (!key_matches(tags[static_cast<std::size_t>(i - 1)], t)) continue;
    // A tag with no value at its position ends the search as not found, and val keeps the default.
    if (i > static_cast<long>(arr.size())) break;
    val = arr[static_cast<std::size_t>(i - 1)];
    ierr = 0;
    return;
  }
  // The test is whether q was given, not what it holds: q = false silences the message as well.
  if (!opts.q.has_value()) not_found(t);
}

// Collects the values of all entries carrying the tag, in header order, until val is full; further
// matches are ignored. Positions that are not reached stay zero.
template <class T>
void extract_array(std::string_view t, std::span<T> val, std::span<const T> arr, std::span<const std::string> tags,
                   int ntags, int& ierr, std::optional<bool> q, bool partial_code) {
  ierr = 1;
  std::fill(val.begin(), val.end(), T{});
  std::size_t found = 0;
  const long n = std::min<long>(ntags, static_cast<long>(tags.size()));
  for (long i = 1; i <= n; ++i) {
    if (key_matches(tags[static_cast<std::size_t>(i - 1)], t) && i <= static_cast<long>(arr.size()) &&
        found < val.size()) {
      val[found++] = arr[static_cast<std::size_t>(i - 1)];
    }
  }
  // With room for 3 values and 2 matches, ierr stays 1, or becomes ierr_notenough when
  // partial_code is set. An empty val counts as complete because 0 equals 0.
  if (found == val.size()) ierr = 0;
  else if (partial_code && found >= 1) ierr = ierr_notenough;
  if (ierr != 0 && !q.has_value()) not_found(t);
}

template <int K>
int count_of(const dump_h& h) {
  return h.nums(K);
}

template <int K, class T>
std::span<const T> vals_span(const dump_h& h) {
  return vals_of<K>(h).span();
}
template <int K>
std::span<const std::string> tags_span(const dump_h& h) {
  return tags_of<K>(h).span();
}

// Makes a section of n entries with blank tags; false when storage cannot be had.
template <int K>
bool make_section(dump_h& h, long n) {
  try {
    tags_of<K>(h).allocate(n);
    tags_of<K>(h).fill(blank_tag);
    vals_of<K>(h).allocate(n);
  } catch (const std::bad_alloc&) {
    // Whichever list was obtained before the failure is given back too, so a section is not left
    // with tags but no values.
    tags_of<K>(h).deallocate();
    vals_of<K>(h).deallocate();
    return false;
  }
  return true;
}

template <int K>
void release_section(dump_h& h) {
  tags_of<K>(h).deallocate();
  vals_of<K>(h).deallocate();
}

// Calls f with an integral_constant for each code, so that f can use the code as a template
// argument; index 0 becomes code 1.
template <class F, std::size_t... I>
void for_sections(F&& f, std::index_sequence<I...>) {
  (f(std::integral_constant<int, static_cast<int>(I) + 1>{}), ...);
}
// The comma fold runs from left to right, so sections are visited in ascending code order.
// write_header and read_header depend on this, since the order of the calls is the order of the
// records in the file.
template <class F>
void for_each_section(F&& f) {
  for_sections(std::forward<F>(f), std::make_index_sequence<ndatatypes>{});
}

// Width in the file of one value of section k.
int width_of(int k, bool singleprec) {
  // Section 6 is the one whose width depends on the precision of the file. The default covers the
  // 4-byte codes 1, 4 and 7.
  switch (k) {
    case 2: return 1;
    case 3: return 2;
    case 5: return 8;
    case 6: return singleprec ? 4 : 8;
    case 8: return 8;
    default: return 4;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Header record
// ---------------------------------------------------------------------------------------
dump_h allocate_header(const header_sizes& sizes, int* err) {
  dump_h h;
  if (err != nullptr) *err = 0;
  // The position in this array is the type code minus one, so the order of the sizes has to follow
  // the codes.
  const std::array<std::optional<int>, ndatatypes> n{sizes.nint, sizes.nint1, sizes.nint2, sizes.nint4,
                                                      sizes.nint8, sizes.nreal, sizes.nreal4, sizes.nreal8};
  bool failed = false;
  for_each_section([&](auto k) {
    constexpr int K = decltype(k)::value;
    // A size that is not given means maxphead entries. An explicit 0 leaves the section without
    // storage, and a later add to it reports ierr = 1.
    const int nk = n[K - 1].value_or(maxphead);
    if (nk >= 1 && !make_section<K>(h, nk)) failed = true;
  });
  // The remaining sections are still attempted after a failure, so the returned header may be
  // partly usable; a caller that passes no err is not told.
  if (failed && err != nullptr) *err = 1;
  return h;
}

// Releases the lists but leaves the counts in nums as they are; read_header clears those itself.
void free_header(dump_h& hdr) {
  for_each_section([&](auto k) { release_section<decltype(k)::value>(hdr); });
}
void free_header(dump_h& hdr, int& ierr) {
  free_header(hdr);
  ierr = 0;
}

// The number given to each helper is the section code. Functions with the same value type are not
// interchangeable: add_to_rheader fills section 6, whose values shrink to 4 bytes in a
// single-precision file, while add_to_header_real8 fills section 8, which keeps 8 bytes.
void add_to_iheader(std::int32_t v, std::string_view t, dump_h& h, int& e) { add_one<1>(v, t, h, e); }
void add_to_iheader_arr(std::span<const std::int32_t> v, std::string_view t, dump_h& h, int& e) { add_arr<1>(v, t, h, e); }
void add_to_header_int4(std::int32_t v, std::string_view t, dump_h& h, int& e) { add_one<4>(v, t, h, e); }
void add_to_header_int4arr(std::span<const std::int32_t> v, std::string_view t, dump_h& h, int& e) { add_arr<4>(v, t, h, e); }
void add_to_header_int8(std::int64_t v, std::string_view t, dump_h& h, int& e) { add_one<5>(v, t, h, e); }
void add_to_header_int8arr(std::span<const std::int64_t> v, std::string_view t, dump_h& h, int& e) { add_arr<5>(v, t, h, e); }
void add_to_rheader(double v, std::string_view t, dump_h& h, int& e) { add_one<6>(v, t, h, e); }
void add_to_rheader_arr(std::span<const double> v, std::string_view t, dump_h& h, int& e) { add_arr<6>(v, t, h, e); }
void add_to_header_real4(float v, std::string_view t, dump_h& h, int& e) { add_one<7>(v, t, h, e); }
void add_to_header_real4arr(std::span<const float> v, std::string_view t, dump_h& h, int& e) { add_arr<7>(v, t, h, e); }
void add_to_header_real8(double v, std::string_view t, dump_h& h, int& e) { add_one<8>(v, t, h, e); }
void add_to_header_real8arr(std::span<const double> v, std::string_view t, dump_h& h, int& e) { add_arr<8>(v, t, h, e); }

// Scans back from the end for the last tag that is not blank, so gaps count: the tags a, blank, b,
// blank give 3.
int num_in_header(std::span<const std::string> tags) {
  for (std::size_t i = tags.size(); i > 0; --i) {
    if (fort::len_trim(tags[i - 1]) > 0) return static_cast<int>(i);
  }
  return 0;
}

// Leading blanks of either argument are not removed here, unlike in key_matches; on the writing
// side tag has already shifted the label to the left.
bool match_tag(std::string_view t, std::string_view expectedtag) { return fort::eq(t, expectedtag); }

// Works on the shorter of the two lists. Afterwards num_in_header finds no tag among the entries
// that were reset.
void reset_header_real(std::span<double> rheader, std::span<std::string> rtags) {
  const std::size_t n = std::min(rheader.size(), rtags.size());
  for (std::size_t i = 0; i < n; ++i) {
    rheader[i] = 0.0;
    rtags[i] = blank_tag;
  }
}

void extract_int4(std::string_view t, std::int32_t& v, std::span<const std::int32_t> a, std::span<const std::string> tg,
                  int n, int& e, const extract_opts<std::int32_t>& o) { extract_scalar(t, v, a, tg, n, e, o); }
void extract_int8(std::string_view t, std::int64_t& v, std::span<const std::int64_t> a, std::span<const std::string> tg,
                  int n, int& e, const extract_opts<std::int64_t>& o) { extract_scalar(t, v, a, tg, n, e, o); }
void extract_real4(std::string_view t, float& v, std::span<const float> a, std::span<const std::string> tg,
                   int n, int& e, const extract_opts<float>& o) { extract_scalar(t, v, a, tg, n, e, o); }
void extract_real8(std::string_view t, double& v, std::span<const double> a, std::span<const std::string> tg,
                   int n, int& e, const extract_opts<double>& o) { extract_scalar(t, v, a, tg, n, e, o); }
void extract_int4arr(std::string_view t, std::span<std::int32_t> v, std::span<const std::int32_t> a,
                     std::span<const std::string> tg, int n, int& e, std::optional<bool> q) { extract_array(t, v, a, tg, n, e, q, false); }
void extract_int8arr(std::string_view t, std::span<std::int64_t> v, std::span<const std::int64_t> a,
                     std::span<const std::string> tg, int n, int& e, std::optional<bool> q) { extract_array(t, v, a, tg, n, e, q, false); }
void extract_real4arr(std::string_view t, std::span<float> v, std::span<const float> a,
                      std::span<const std::string> tg, int n, int& e, std::optional<bool> q) { extract_array(t, v, a, tg, n, e, q, false); }
// This is the one array form that asks for the partial code, which extracthdr_real8arr needs to
// tell a short match from none.
void extract_real8arr(std::string_view t, std::span<double> v, std::span<const double> a,
                      std::span<const std::string> tg, int n, int& e, std::optional<bool> q) { extract_array(t, v, a, tg, n, e, q, true); }

// Searches the default integer section first and the 4-byte section second, so a tag present in
// both yields the value of section 1. The first search passes q, which keeps it quiet, and a
// message appears only when both have failed; val then holds the default.
void extracthdr_int4(std::string_view t, std::int32_t& val, const dump_h& h, int& ierr, std::optional<std::int32_t> d) {
  const std::int32_t dv = d.value_or(0);
  std::int32_t tmp = 0;
  extract_int4(t, tmp, vals_span<1, std::int32_t>(h), tags_span<1>(h), count_of<1>(h), ierr, {.default_value = dv, .q = true});
  if (ierr == 0) {
    val = tmp;
    return;
  }
  extract_int4(t, val, vals_span<4, std::int32_t>(h), tags_span<4>(h), count_of<4>(h), ierr, {.default_value = dv});
}
void extracthdr_int8(std::string_view t, std::int64_t& val, const dump_h& h, int& ierr, std::optional<std::int64_t> d) {
  extract_int8(t, val, vals_span<5, std::int64_t>(h), tags_span<5>(h), count_of<5>(h), ierr, {.default_value = d.value_or(0)});
}
void extracthdr_real4(std::string_view t, float& val, const dump_h& h, int& ierr, std::optional<float> d) {
  extract_real4(t, val, vals_span<7, float>(h), tags_span<7>(h), count_of<7>(h), ierr, {.default_value = d.value_or(0.0f)});
}
// Follows extracthdr_int4 with sections 6 and 8: the default real section takes precedence and the
// second search does the reporting.
void extracthdr_real8(std::string_view t, double& val, const dump_h& h, int& ierr, std::optional<double> d) {
  const double dv = d.value_or(0.0);
  double tmp = 0.0;
  extract_real8(t, tmp, vals_span<6, double>(h), tags_span<6>(h), count_of<6>(h), ierr, {.default_value = dv, .q = true});
  if (ierr == 0) {
    val = tmp;
    return;
  }
  extract_real8(t, val, vals_span<8, double>(h), tags_span<8>(h), count_of<8>(h), ierr, {.default_value = dv});
}
void extracthdr_int4arr(std::string_view t, std::span<std::int32_t> val, const dump_h& h, int& ierr) {
  ierr = 0;
  // The first attempt goes into a temporary, so a short match in section 1 is discarded whole. val
  // is then filled from section 4 alone and does not mix the two sections.
  std::vector<std::int32_t> tmp(val.size());
  extract_int4arr(t, tmp, vals_span<1, std::int32_t>(h), tags_span<1>(h), count_of<1>(h), ierr, true);
  if (ierr == 0) {
    std::copy(tmp.begin(), tmp.end(), val.begin());
    return;
  }
  extract_int4arr(t, val, vals_span<4, std::int32_t>(h), tags_span<4>(h), count_of<4>(h), ierr);
}
void extracthdr_int8arr(std::string_view t, std::span<std::int64_t> val, const dump_h& h, int& ierr) {
  extract_int8arr(t, val, vals_span<5, std::int64_t>(h), tags_span<5>(h), count_of<5>(h), ierr);
}
void extracthdr_real4arr(std::string_view t, std::span<float> val, const dump_h& h, int& ierr) {
  extract_real4arr(t, val, vals_span<7, float>(h), tags_span<7>(h), count_of<7>(h), ierr);
}
void extracthdr_real8arr(std::string_view t, std::span<double> val, const dump_h& h, int& ierr) {
  std::vector<double> tmp(val.size());
  extract_real8arr(t, tmp, vals_span<6, double>(h), tags_span<6>(h), count_of<6>(h), ierr, true);
  // A partial match in section 6 is accepted here, unlike for integers. With room for 5 values and
  // 3 found, val gets those 3 followed by two zeros, ierr stays ierr_notenough and section 8 is
  // not searched.
  if (ierr == 0 || ierr == ierr_notenough) {
    std::copy(tmp.begin(), tmp.end(), val.begin());
    return;
  }
  extract_real8arr(t, val, vals_span<8, double>(h), tags_span<8>(h), count_of<8>(h), ierr);
}

void print_header(const dump_h& hdr) {
  for_each_section([&](auto k) {
    constexpr int K = decltype(k)::value;
    if (!held<K>(hdr)) return;
    const auto& tags = tags_of<K>(hdr);
    const auto& vals = vals_of<K>(hdr);
    for (long i = 1; i <= tags.size() && i <= vals.size(); ++i) {
      // The one-byte integer is a character type in C++, so the small integers are widened to int
      // to be printed as numbers.
      if constexpr (K == 2 || K == 3) {
        fort::write_list(io::iprint, tags(i), static_cast<int>(vals(i)));
      } else {
        fort::write_list(io::iprint, tags(i), vals(i));
      }
    }
  });
}

// ---------------------------------------------------------------------------------------
// Opening records
// ---------------------------------------------------------------------------------------
void open_dumpfile_w(int iunit, std::string_view filename, std::string_view fileid, int& ierr, bool singleprec) {
  ierr = fort::open(iunit, fort::trim(filename),
                    {.stat = fort::status::replace, .fm = fort::form::unformatted, .output = true});
  if (ierr != 0) return;
  fort::record_writer w;
  w.put(int1);
  // This item has the width of the default real, which shifts the items after it by 4 bytes
  // between the two precisions. open_dumpfile_r relies on that shift to detect a file of the wrong
  // precision.
  if (singleprec) {
    w.put(static_cast<float>(int2));
  } else {
    w.put(static_cast<double>(int2));
  }
  w.put(int2).put(iversion).put(int1o);
  ierr = w.write(iunit);
  if (ierr != 0) return;
  w.clear();
  // The second record is the identification text, brought to lenid characters so that the reader
  // can ask for a fixed length.
  ierr = w.put_string(fileid, lenid).write(iunit);
}

void open_dumpfile_r(int iunit, std::string_view filename, std::string& fileid, int& ierr, const open_r_opts& opts) {
  const bool singleprec = opts.singleprec.value_or(false);
  const bool requiretags = opts.requiretags.value_or(false);
  ierr = 0;
  if (fort::open(iunit, fort::trim(filename),
                 {.stat = fort::status::old, .act = fort::action::read, .fm = fort::form::unformatted, .regular = true}) !=
      0) {
    ierr = ierr_fileopen;
    return;
  }
  // items that cannot be read are taken as 0
  std::int32_t item1 = 0, item3 = 0, item4 = 0, item5 = 0;
  // If the record is missing or short, the unread items keep their zeros and the comparisons below
  // classify the file by them.
  fort::record_reader r;
  if (r.read(iunit) == 0) {
    r.get(item1);
    // The value is read just to move past it. When an 8-byte real is expected but the file holds
    // 4, this read swallows int2 as well, so item3 receives iversion and item4 receives int1o.
    if (singleprec) {
      float x = 0;
      r.get(x);
    } else {
      double x = 0;
      r.get(x);
    }
    r.get(item3);
    r.get(item4);
    r.get(item5);
  }
  // Nothing after a wrong first item can be interpreted, so the function leaves before reading the
  // identification.
  if (item1 != int1 && item1 != int1o) {
    ierr = ierr_endian;
    return;
  }
  // A newer version is recorded but does not end the checks, and a more specific error below
  // replaces it. The second condition leaves out the case where item4 holds int1o because the
  // items were shifted by a wrong real width.
  if (item4 > iversion && item4 != int1o) ierr = ierr_version;
  bool id_ok = false;
  // The text is read before the remaining errors are decided, so the caller can get it even when
  // the sizes do not match. fileid is left untouched if the read fails.
  if (r.read(iunit) == 0) {
    std::string id;
    if (r.get_string(id, lenid) == 0) {
      fileid = id;
      id_ok = true;
    }
  }
  // The order of the tests sets the priority: real size, integer size, unreadable identification,
  // then missing tags.
  if (item3 != int2 && item3 != int2o) {
    ierr = ierr_realsize;
  } else if (item5 != int1o) {
    ierr = ierr_intsize;
  } else if (!id_ok) {
    // The second character of the identification marks a tagged file, in either case. This is
    // checked only when the caller requires tags.
    ierr = ierr_unknown;
  } else if (requiretags && fileid.size() >= 2 && fileid[1] != 'T' && fileid[1] != 't') {
    ierr = ierr_notags;
  }
}

std::string get_error_text(int ierr) {
  std::string_view text;
  switch (ierr) {
    case ierr_fileopen: text = "error opening file"; break;
    case ierr_endian: text = "wrong endian?"; break;
    case ierr_version: text = "file format version newer than current code can read"; break;
    case ierr_realsize: text = "default real size wrong"; break;
    case ierr_intsize: text = "default int size wrong"; break;
    case ierr_notags: text = "routine requires tagged format but not detected"; break;
    default: text = "unknown error"; break;
  }
  return fort::fixed(text, 60);
}

// ---------------------------------------------------------------------------------------
// Header sections
// ---------------------------------------------------------------------------------------
void write_header(int iunit, const dump_h& hdr, int& ierr, bool singleprec) {
  // Each section gives one record with its count and, if the count is at least 1, a record of all
  // its tags and a record of all its values. read_header expects the same pattern. Write failures
  // are remembered while the remaining sections are still attempted.
  bool failed = false;
  fort::record_writer w;
  for_each_section([&](auto k) {
    constexpr int K = decltype(k)::value;
    const std::int32_t n = hdr.nums(K);
    w.clear();
    if (w.put(n).write(iunit) != 0) failed = true;
    if (n < 1) return;
    const auto& tags = tags_of<K>(hdr);
    const auto& vals = vals_of<K>(hdr);
    // When the lists are shorter than the count claims, the section is written with the tag
    // unknown and zeros, so that its records still match the count.
    const bool have = held<K>(hdr) && tags.size() >= n && vals.size() >= n;
    w.clear();
    for (long i = 1; i <= n; ++i) w.put_string(have ? std::string_view(tags(i)) : "unknown", lentag);
    if (w.write(iunit) != 0) failed = true;
    w.clear();
    using V = std::remove_cvref_t<decltype(vals(1))>;
    for (long i = 1; i <= n; ++i) {
      const V v = have ? vals(i) : V{};
      if constexpr (std::is_floating_point_v<V>) {
        // a header value that is not finite where it is stored stops the run, named by its tag
        const bool finite = K == i_real && singleprec ? std::isfinite(static_cast<float>(v)) : std::isfinite(v);
        // The substituted zeros are finite, so tags(i) is reached here only when the lists really
        // hold entry i.
        if (!finite) {
          const std::string shown = fort::trim(fort::adjustl(fort::format("(es12.5)", static_cast<double>(v))));
          io::fatal("write_header", "the dump header value " + fort::trim(tags(i)) + " = " + shown +
                                        " is not a finite number: dump file " + fort::unit_name(iunit) +
                                        " not written");
        }
      }
      if (K == i_real && singleprec) {
        w.put(static_cast<float>(v));
      } else {
        w.put(v);
      }
    }
    if (w.write(iunit) != 0) failed = true;
  });
  ierr = failed ? 1 : 0;
}

void read_header(int iunit, dump_h& hdr, bool tagged, int& ierr, bool singleprec) {
  // The old content is dropped first, so after a failure the header holds what this file supplied
  // and nothing from before.
  free_header(hdr);
  hdr.nums.fill(0);
  ierr = 0;
  fort::record_reader r;
  std::vector<std::byte> tagrec, valrec;
  for_each_section([&](auto k) {
    constexpr int K = decltype(k)::value;
    std::int32_t n = 0;
    int stat = r.read(iunit);
    if (stat == 0) stat = r.get(n);
    // An unreadable count is treated as an empty section and the loop carries on. ierr keeps the
    // latest failure, as a section that reads well does not clear it.
    if (stat != 0) {
      ierr = stat;
      n = 0;
    }
    if (n < 0) n = 0;
    if (n == 0) {
      make_section<K>(hdr, 0);
      return;
    }
    // read the records first, so that a damaged count never sizes the lists beyond them
    bool tags_ok = true;
    // An untagged file has no tag record, so the section keeps the blank tags that make_section
    // gave it.
    if (tagged) {
      stat = fort::read_record(iunit, tagrec);
      if (stat != 0) ierr = stat;
      tags_ok = stat == 0 && tagrec.size() >= static_cast<std::size_t>(n) * lentag;
    }
    // The value record is read even when the tag record was bad, so that the next section starts
    // at its own count. With n = 10 in section 6, at least 80 bytes are needed, or 40 in single
    // precision; a longer record is accepted.
    const auto width = static_cast<std::size_t>(width_of(K, singleprec));
    stat = fort::read_record(iunit, valrec);
    if (stat != 0) ierr = stat;
    if (stat != 0 || valrec.size() < static_cast<std::size_t>(n) * width || !tags_ok) {
      // the records do not hold what the count announces: the section is left empty
      if (ierr == 0) ierr = fort::iostat_past_record;
      make_section<K>(hdr, 0);
      return;
    }
    if (!make_section<K>(hdr, n)) {
      ierr = 1;
      return;
    }
    // The count is set after all the checks have passed, so a rejected section keeps the 0 from
    // the start.
    hdr.nums(K) = n;
    auto& tags = tags_of<K>(hdr);
    auto& vals = vals_of<K>(hdr);
    if (tagged) {
      const char* p = reinterpret_cast<const char*>(tagrec.data());
      for (long i = 1; i <= n; ++i) tags(i).assign(p + (i - 1) * lentag, lentag);
    }
    using V = std::remove_cvref_t<decltype(vals(1))>;
    // The 4-byte values have to be widened one at a time. In the other sections the width in the
    // file equals the size of the type in memory, and one copy fills the list.
    if (K == i_real && singleprec) {
      for (long i = 1; i <= n; ++i) {
        float x = 0;
        std::memcpy(&x, valrec.data() + (i - 1) * 4, 4);
        vals(i) = static_cast<V>(x);
      }
    } else {
      std::memcpy(vals.data(), valrec.data(), static_cast<std::size_t>(n) * sizeof(V));
    }
  });
}

// ---------------------------------------------------------------------------------------
// Block headers
// ---------------------------------------------------------------------------------------
void write_block_header(int nblocks, std::span<const std::int64_t> number, const fort::array2<std::int32_t>& nums,
                        int iunit, int& ierr) {
  // With no blocks nothing is written and ierr keeps the value that the caller gave it.
  if (nblocks < 1) return;
  fort::record_writer w;
  for (int i = 1; i <= nblocks; ++i) {
    w.clear();
    // One record per block: the 8-byte number followed by the 4-byte array counts in type code
    // order, 8 + 8 * 4 = 40 bytes.
    w.put(number[static_cast<std::size_t>(i - 1)]);
    for (int k = 1; k <= ndatatypes; ++k) w.put(nums(k, i));
    ierr = w.write(iunit);
  }
}

void read_block_header(int nblocks, std::span<std::int64_t> number, fort::array2<std::int32_t>& nums, int iunit,
                       int& ierr) {
  if (nblocks < 1) return;
  for (int i = 1; i <= nblocks; ++i) {
    // All blocks are cleared before the first read, so those after a failure appear empty and do
    // not show old counts.
    number[static_cast<std::size_t>(i - 1)] = 0;
    for (int k = 1; k <= ndatatypes; ++k) nums(k, i) = 0;
  }
  fort::record_reader r;
  for (int i = 1; i <= nblocks; ++i) {
    // the first header that cannot be read ends the set: the records after it are not
    // block headers, whatever they hold
    ierr = r.read(iunit);
    if (ierr != 0) return;
    std::int64_t nb = 0;
    // The counts go through a local array, so a record that ends among them leaves the zeros in
    // nums instead of a partial row.
    std::array<std::int32_t, ndatatypes> nk{};
    ierr = r.get(nb);
    if (ierr == 0) ierr = r.get(std::span<std::int32_t>(nk));
    if (ierr == 0) {
      number[static_cast<std::size_t>(i - 1)] = nb;
      for (int k = 1; k <= ndatatypes; ++k) nums(k, i) = nk[static_cast<std::size_t>(k - 1)];
    } else {
      // A record long enough for the number but not for the counts still delivers its number; the
      // counts stay zero and ierr tells of the failure.
      if (r.size() >= sizeof(std::int64_t)) number[static_cast<std::size_t>(i - 1)] = nb;
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Tagged array records
// ---------------------------------------------------------------------------------------
std::string tag(std::string_view label) { return fort::fixed(fort::adjustl(label), lentag); }

// Reports a mismatch by message alone: no status is returned and the file position does not
// change, so the caller carries on either way.
void check_tag(std::string_view t, std::string_view expectedtag) {
  if (match_tag(t, expectedtag)) return;
  fort::write(io::iprint, "(a)",
              " ERROR reading file: expecting " + fort::trim(expectedtag) + " but got " + fort::trim(t));
}

namespace {

// The tag is a record of its own, placed before the data record, so a reader can choose the array
// before it touches the data.
int write_tag(int iunit, std::string_view label) {
  return fort::record_writer().put_string(tag(label), lentag).write(iunit);
}

// Type code of an 8-byte real writer and whether its values go out as 4-byte reals.
// Code 8 always holds 8-byte values, in a single-precision file too: 4-byte values under
// it would not match the width that every reader takes from the code.
int real8_code(const write_real_opts& o, bool& as_real4) {
  // Without use_kind the array counts as default real and singleprec decides its width; the code
  // stays i_real in both cases. A use_kind of 4 gives i_real4, and other kinds give i_real8.
  const int imatch = !o.use_kind.has_value() ? i_real : *o.use_kind == 4 ? i_real4 : i_real8;
  as_real4 = imatch == i_real4 || (imatch == i_real && o.singleprec.value_or(false));
  return imatch;
}

// A value of a particle array that is not finite in the type it is stored in (an overflow
// of the 4-byte reals included) stops the run before the dump is finished, naming the array
// and the particle: a dump holding Infinity or NaN cannot be evolved.
// Whether every value is finite in the type Out it is stored in, in one pass without branches.
template <class Out, class T>
bool all_finite(std::span<const T> v) {
  if constexpr (std::is_floating_point_v<Out>) {
    bool ok = true;
    // The test follows the conversion, so a double such as 1e39 fails when Out is float although
    // it is finite as a double.
    for (const T x : v) ok &= std::isfinite(static_cast<Out>(x));
    return ok;
  } else {
    return true;
  }
}

// The slow second look, taken once a bad value is known to exist. It finds the first one and stops
// the run with a message showing the value before conversion, so an overflow appears as its real
// size and not as Infinity.
template <class Out, class Get>
void stop_if_not_finite(std::string_view my_tag, std::size_t n, int iunit, Get&& get) {
  if constexpr (std::is_floating_point_v<Out>) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto v = get(i);
      if (std::isfinite(static_cast<Out>(v))) continue;
      const std::string shown = fort::trim(fort::adjustl(fort::format("(es12.5)", static_cast<double>(v))));
      // The index counts from 0 and particles from 1, hence the added one.
      io::fatal("write_dump", fort::trim(my_tag) + " = " + shown + " on particle " + std::to_string(i + 1) +
                                  " is not a finite " + (sizeof(Out) == 4 ? "4-byte" : "8-byte") +
                                  " real: dump file " + fort::unit_name(iunit) + " not written");
    }
  }
}

// One-dimensional writer of elements 1..len of a contiguous source.
template <class T, class Out>
void write_1d(int ib, std::span<const T> arr, std::string_view my_tag, long len, int imatch, int ikind, int ipass,
              int iunit, fort::array2<std::int32_t>& nums, int& ierr, T (*func)(T), bool convert) {
  ierr = 0;
  // A call for another kind does nothing, so a caller can go through the kinds in turn and make
  // the same calls for each; the arrays then come out grouped by type.
  if (ikind != imatch) return;
  // The first pass counts one array and touches no file. The second pass must be made with the
  // same arguments, or the counts in the block header will not match the records that follow.
  if (ipass == 1) {
    nums(imatch, ib) += 1;
    return;
  }
  if (ipass != 2) return;
  // A negative length is taken as 0, which still produces a tag and an empty data record, as the
  // first pass has counted them.
  const auto n = static_cast<std::size_t>(std::max(len, 0L));
  ierr = write_tag(iunit, my_tag);
  if (n > arr.size()) {
    // a length beyond the source: an empty data record keeps the file in step, and the
    // status reports the fault
    fort::write_record(iunit, std::span<const std::byte>());
    ierr = fort::iostat_error;
    return;
  }
  // Source and stored type agree here, so the memory goes out directly without a buffer, and the
  // values are checked before the data record is written.
  if (func == nullptr && !convert) {
    if (!all_finite<Out>(arr.first(n)))
      stop_if_not_finite<Out>(my_tag, n, iunit, [&](std::size_t i) { return arr[i]; });
    ierr = fort::write_record(iunit, std::as_bytes(arr.first(n)));
    return;
  }
  // converted piece by piece into the record (see write_2d)
  bool finite = true;
  ierr = fort::write_record_pieces(iunit, n * sizeof(Out), [&](std::uint64_t off, std::span<std::byte> piece) {
    // off is a byte offset into the record's data: with 4-byte output, 4096 means that the piece
    // begins at element 1024. The division needs pieces that start and end on whole elements.
    const std::size_t first = static_cast<std::size_t>(off / sizeof(Out));
    const std::size_t m = piece.size() / sizeof(Out);
    Out* out = reinterpret_cast<Out*>(piece.data());
    if (func != nullptr) {
      for (std::size_t i = 0; i < m; ++i) out[i] = static_cast<Out>(func(arr[first + i]));
    } else {
      for (std::size_t i = 0; i < m; ++i) out[i] = static_cast<Out>(arr[first + i]);
    }
    // After the first bad piece the later ones are still filled but no longer checked, since one
    // failure is enough.
    finite = finite && all_finite<Out>(std::span<const Out>(out, m));
  });
  // func is applied again to find the bad element, so it has to return the same result for the
  // same input.
  if (!finite)
    stop_if_not_finite<Out>(my_tag, n, iunit, [&](std::size_t i) { return func != nullptr ? func(arr[i]) : arr[i]; });
}

// Two-dimensional writer: row by row, each row gathered into one buffer and written at once.
template <class T, class Out>
void write_2d(int ib, array2_view<T> arr, std::span<const std::string_view> my_tag, long len1, long len2, int imatch,
              int ikind, int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr, std::optional<int> index) {
  ierr = 0;
  // A given index restricts the call to that one row, and len1 is then not used for the range.
  const long istart = index.has_value() ? *index : 1;
  const long iend = index.has_value() ? *index : len1;
  if (ikind != imatch) return;
  if (ipass == 1) {
    // Each row is a separate tagged array in the file, so rows 1 to 3 add 3 to the count and a
    // single index adds 1.
    nums(imatch, ib) += static_cast<std::int32_t>(iend - istart + 1);
    return;
  }
  if (ipass != 2 || iend < istart) return;
  const long n = std::max(len2, 0L);
  for (long j = istart; j <= iend; ++j) {
    // A row without a label of its own is written under a blank tag.
    const std::string_view label =
        j >= 1 && j <= static_cast<long>(my_tag.size()) ? my_tag[static_cast<std::size_t>(j - 1)] : std::string_view();
    int stat = write_tag(iunit, label);
    // A row outside the source, or a length beyond its columns, still gets an empty data record
    // after its tag, because the first pass has counted it.
    if (j < 1 || j > arr.nrows || n > arr.ncols) {
      fort::write_record(iunit, std::span<const std::byte>());
      ierr = fort::iostat_error;
      continue;
    }
    // The components of one particle lie next to each other, so a row is reached by steps of
    // stride: row 2 with stride 4 takes the elements at offsets 1, 5, 9 and so on.
    const T* p = arr.data + (j - 1);
    const auto stride = static_cast<std::size_t>(arr.stride);
    // the row is gathered piece by piece into the record, each piece checked as it is made;
    // the array is read again only to name a value that is not finite, once the record is
    // out (the run then stops, and the unfinished dump is dropped)
    bool finite = true;
    const int s2 = fort::write_record_pieces(
        iunit, static_cast<std::uint64_t>(n) * sizeof(Out), [&](std::uint64_t off, std::span<std::byte> piece) {
          const std::size_t first = static_cast<std::size_t>(off / sizeof(Out));
          const std::size_t m = piece.size() / sizeof(Out);
          Out* out = reinterpret_cast<Out*>(piece.data());
          for (std::size_t i = 0; i < m; ++i) out[i] = static_cast<Out>(p[(first + i) * stride]);
          finite = finite && all_finite<Out>(std::span<const Out>(out, m));
        });
    if (!finite) stop_if_not_finite<Out>(label, static_cast<std::size_t>(n), iunit, [&](std::size_t i) { return p[i * stride]; });
    // A failure of the data record takes precedence over one of the tag record.
    ierr = s2 != 0 ? s2 : stat;
  }
}

}  // namespace

// The integer writers have a fixed type code and store values in the type they are held in, so the
// direct path is taken unless func is given.
void write_array_int1(int ib, std::span<const std::int8_t> iarr, std::string_view my_tag, long len, int ikind,
                      int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr, std::int8_t (*func)(std::int8_t)) {
  write_1d<std::int8_t, std::int8_t>(ib, iarr, my_tag, len, i_int1, ikind, ipass, iunit, nums, ierr, func, false);
}
void write_array_int4(int ib, std::span<const std::int32_t> iarr, std::string_view my_tag, long len, int ikind,
                      int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr, std::int32_t (*func)(std::int32_t)) {
  write_1d<std::int32_t, std::int32_t>(ib, iarr, my_tag, len, i_int4, ikind, ipass, iunit, nums, ierr, func, false);
}
void write_array_int8(int ib, std::span<const std::int64_t> iarr, std::string_view my_tag, long len, int ikind,
                      int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr, std::int64_t (*func)(std::int64_t)) {
  write_1d<std::int64_t, std::int64_t>(ib, iarr, my_tag, len, i_int8, ikind, ipass, iunit, nums, ierr, func, false);
}
void write_array_real4(int ib, std::span<const float> arr, std::string_view my_tag, long len, int ikind, int ipass,
                       int iunit, fort::array2<std::int32_t>& nums, int& ierr, float (*func)(float),
                       const write_real_opts& /*use_kind and singleprec do not apply to 4-byte data*/) {
  write_1d<float, float>(ib, arr, my_tag, len, i_real4, ikind, ipass, iunit, nums, ierr, func, false);
}
void write_array_real8(int ib, std::span<const double> arr, std::string_view my_tag, long len, int ikind, int ipass,
                       int iunit, fort::array2<std::int32_t>& nums, int& ierr, double (*func)(double),
                       const write_real_opts& opts) {
  bool as_real4 = false;
  const int imatch = real8_code(opts, as_real4);
  // The flag passed as convert has to be true here: the source holds doubles but the record holds
  // floats, and the direct path would write the bytes of the doubles.
  if (as_real4) {
    write_1d<double, float>(ib, arr, my_tag, len, imatch, ikind, ipass, iunit, nums, ierr, func, true);
  } else {
    write_1d<double, double>(ib, arr, my_tag, len, imatch, ikind, ipass, iunit, nums, ierr, func, false);
  }
}
void write_array_real4arr(int ib, array2_view<float> arr, std::span<const std::string_view> my_tag, long len1,
                          long len2, int ikind, int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr,
                          const write_real_opts& opts) {
  write_2d<float, float>(ib, arr, my_tag, len1, len2, i_real4, ikind, ipass, iunit, nums, ierr, opts.index);
}
void write_array_real8arr(int ib, array2_view<double> arr, std::span<const std::string_view> my_tag, long len1,
                          long len2, int ikind, int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr,
                          const write_real_opts& opts) {
  bool as_real4 = false;
  const int imatch = real8_code(opts, as_real4);
  // Width and type code are separate choices: a default real array in a single-precision file is
  // stored as floats but still counted under i_real.
  if (as_real4) {
    write_2d<double, float>(ib, arr, my_tag, len1, len2, imatch, ikind, ipass, iunit, nums, ierr, opts.index);
  } else {
    write_2d<double, double>(ib, arr, my_tag, len1, len2, imatch, ikind, ipass, iunit, nums, ierr, opts.index);
  }
}

// ---------------------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------------------
namespace {

// The mismatch is announced and the data record passed over, which leaves the file at the next
// tag. ierr is the status of that skip, so a wrong type by itself does not count as a read error.
void wrong_datatype(std::string_view t, std::string_view suffix, int iunit, int& ierr) {
  fort::write_list(io::iprint, "ERROR: wrong datatype for " + fort::trim(t) + std::string(suffix));
  ierr = fort::skip_record(iunit);
}

// Reads the data record and stores values i1..i2, after noffset values of the record,
// into dst(i) = data[row + (i-1)*stride]; values of width In, converted to Out. The row of a
// column array is added only where a value is stored: the storage of an array that holds no
// particles has no address to count from.
template <class In, class Out>
int read_values(int iunit, Out* data, long n_target, long stride, long i1, long i2, long noffset,
                long row = 0) {
  // The whole record is taken in before the range is examined, so the file moves on by one record
  // even when nothing is stored.
  std::vector<std::byte> buf;
  const int stat = fort::read_record(iunit, buf);
  if (stat != 0) return stat;
  // An empty range is a success, for example when this call has no particles to take.
  if (i2 < i1) return 0;
  if (i1 < 1 || i2 > n_target || noffset < 0) return fort::iostat_error;  // no write outside the target
  const auto n = static_cast<std::size_t>(i2 - i1 + 1);
  const auto off = static_cast<std::size_t>(noffset);
  // The record must reach the last wanted value: storing 100 floats after an offset of 50 needs at
  // least 600 bytes. Nothing is stored if it is shorter.
  if (buf.size() < (off + n) * sizeof(In)) return fort::iostat_past_record;
  const std::byte* src = buf.data() + off * sizeof(In);
  for (std::size_t k = 0; k < n; ++k) {
    // Copying the bytes avoids reading a value through a pointer that may not be aligned for its
    // type.
    In v;
    std::memcpy(&v, src + k * sizeof(In), sizeof(In));
    data[static_cast<std::size_t>(row) + (static_cast<std::size_t>(i1 - 1) + k) * static_cast<std::size_t>(stride)] =
        static_cast<Out>(v);
  }
  return 0;
}

template <class T>
void read_int(target1<T> a, std::string_view arr_tag, bool& got, int ikind, int own, long i1, long i2, long noffset,
              int iunit, std::string_view t, bool& matched, int& ierr, std::string_view suffix) {
  // Readers can be called one after another for the same tag: once one has claimed it, the rest
  // return without touching the file.
  if (matched || !match_tag(t, arr_tag)) return;
  matched = true;
  if (ikind != own) {
    wrong_datatype(t, suffix, iunit, ierr);
    return;
  }
  // Set before the read, so got means that the array was present in the file; whether its values
  // arrived is told by ierr.
  got = true;
  ierr = read_values<T, T>(iunit, a.data, a.n, 1, i1, i2, noffset);
}

}  // namespace

void read_array_int1(target1<std::int8_t> a, std::string_view arr_tag, bool& got, int ikind, long i1, long i2,
                     long noffset, int iunit, std::string_view t, bool& matched, int& ierr) {
  read_int(a, arr_tag, got, ikind, i_int1, i1, i2, noffset, iunit, t, matched, ierr, " (is not int1)");
}
void read_array_int4(target1<std::int32_t> a, std::string_view arr_tag, bool& got, int ikind, long i1, long i2,
                     long noffset, int iunit, std::string_view t, bool& matched, int& ierr) {
  read_int(a, arr_tag, got, ikind, i_int4, i1, i2, noffset, iunit, t, matched, ierr, " (is not int4)");
}
void read_array_int8(target1<std::int64_t> a, std::string_view arr_tag, bool& got, int ikind, long i1, long i2,
                     long noffset, int iunit, std::string_view t, bool& matched, int& ierr) {
  read_int(a, arr_tag, got, ikind, i_int8, i1, i2, noffset, iunit, t, matched, ierr, " (is not int8)");
}

void read_array_real4(target1<float> a, std::string_view arr_tag, bool& got, int ikind, long i1, long i2,
                      long noffset, int iunit, std::string_view t, bool& matched, int& ierr) {
  // Integer codes are turned away before the tag is compared, which leaves matched false so that
  // an integer reader with the same tag can still claim the record. This relies on integer codes
  // being numbered below the real ones.
  if (matched || ikind <= i_int8 || !match_tag(t, arr_tag)) return;
  matched = true;
  // Values of the other real codes are not narrowed to fit a 4-byte target; their record is
  // skipped with a message.
  if (ikind != i_real4) {
    wrong_datatype(t, " (is not real4)", iunit, ierr);
    return;
  }
  got = true;
  ierr = read_values<float, float>(iunit, a.data, a.n, 1, i1, i2, noffset);
}

void read_array_real8(target1<double> a, std::string_view arr_tag, bool& got, int ikind, long i1, long i2,
                      long noffset, int iunit, std::string_view t, bool& matched, int& ierr) {
  if (matched || ikind <= i_int8 || !match_tag(t, arr_tag)) return;
  matched = true;
  // Default reals are read as 8 bytes here. A double target also accepts 4-byte values under
  // i_real4, which widen without loss.
  if (ikind == i_real || ikind == i_real8) {
    got = true;
    ierr = read_values<double, double>(iunit, a.data, a.n, 1, i1, i2, noffset);
  } else if (ikind == i_real4) {
    got = true;
    ierr = read_values<float, double>(iunit, a.data, a.n, 1, i1, i2, noffset);
  } else {
    ierr = fort::skip_record(iunit);
  }
}

void read_array_real4arr(target2<float> a, std::span<const std::string_view> arr_tag, std::span<std::int8_t> got,
                         int ikind, long i1, long i2, long noffset, int iunit, std::string_view t, bool& matched,
                         int& ierr) {
  if (matched || ikind <= i_int8) return;
  // Each row has its own tag, so the tag selects the row. The search is limited to rows that exist
  // in the target and also have a tag.
  for (long j = 1; j <= a.nrows && j <= static_cast<long>(arr_tag.size()); ++j) {
    if (matched || !match_tag(t, arr_tag[static_cast<std::size_t>(j - 1)])) continue;
    matched = true;
    if (ikind != i_real4) {
      wrong_datatype(t, " (is not real4arr)", iunit, ierr);
      return;
    }
    // got may be shorter than the list of tags; a row beyond it is still read, but its presence is
    // not noted.
    if (j <= static_cast<long>(got.size())) got[static_cast<std::size_t>(j - 1)] = 1;
    // The row number minus one is the offset within each column, and stride leads from one
    // particle to the next.
    ierr = read_values<float, float>(iunit, a.data, a.ncols, a.stride, i1, i2, noffset, j - 1);
  }
}

// Works like the 4-byte form, but a matching row may come from 8-byte or 4-byte values, with the
// width taken from ikind.
void read_array_real8arr(target2<double> a, std::span<const std::string_view> arr_tag, std::span<std::int8_t> got,
                         int ikind, long i1, long i2, long noffset, int iunit, std::string_view t, bool& matched,
                         int& ierr) {
  if (matched || ikind <= i_int8) return;
  for (long j = 1; j <= a.nrows && j <= static_cast<long>(arr_tag.size()); ++j) {
    if (matched || !match_tag(t, arr_tag[static_cast<std::size_t>(j - 1)])) continue;
    matched = true;
    if (j <= static_cast<long>(got.size())) got[static_cast<std::size_t>(j - 1)] = 1;
    if (ikind == i_real || ikind == i_real8) {
      ierr = read_values<double, double>(iunit, a.data, a.ncols, a.stride, i1, i2, noffset, j - 1);
    } else if (ikind == i_real4) {
      ierr = read_values<float, double>(iunit, a.data, a.ncols, a.stride, i1, i2, noffset, j - 1);
    } else {
      ierr = fort::skip_record(iunit);
    }
  }
}

}  // namespace corvane::dump_utils
