#pragma once
// The dump file library: the record layout of dump files (identification record, file
// identifier, typed header sections, array block headers, tagged array records) and the
// in-memory header `dump_h` with its add and extract operations. Everything reports through
// integer status codes; nothing here stops the program.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::dump_utils {

// ---------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------
inline constexpr int lentag = 16;    // length of a tag
inline constexpr int lenid = 100;    // length of the file identifier
inline constexpr int maxphead = 256;  // default capacity of each header section
inline constexpr int ndatatypes = 8;

// Identification record values.
inline constexpr std::int32_t int1 = 60769;
inline constexpr std::int32_t int2 = 60878;
inline constexpr std::int32_t int1o = 690706;
inline constexpr std::int32_t int2o = 780806;
inline constexpr std::int32_t iversion = 1;

// Data-type codes.
inline constexpr int i_int = 1;
inline constexpr int i_int1 = 2;
inline constexpr int i_int2 = 3;
inline constexpr int i_int4 = 4;
inline constexpr int i_int8 = 5;
inline constexpr int i_real = 6;
inline constexpr int i_real4 = 7;
inline constexpr int i_real8 = 8;
inline constexpr fort::arr<std::string_view, ndatatypes> datatype_label{
    {"integer", "int*1  ", "int*2  ", "int*4  ", "int*8  ", "real   ", "real*4 ", "double "}};

// Status codes.
inline constexpr int ierr_fileopen = 1;
inline constexpr int ierr_endian = 2;
inline constexpr int ierr_version = 3;
inline constexpr int ierr_realsize = 4;
inline constexpr int ierr_intsize = 5;
inline constexpr int ierr_notags = 6;
inline constexpr int ierr_unknown = 7;
inline constexpr int ierr_notenough = 8;

// ---------------------------------------------------------------------------------------
// The header record: per data type a count, a list of 16-character tags and a list of
// values. A section is held when both its lists are allocated; its capacity is the length
// of its value list. Entries 1..nums(k) of section k are the items.
// ---------------------------------------------------------------------------------------
struct dump_h {
  fort::arr<std::int32_t, ndatatypes> nums{};
  fort::vec<std::string> inttags, int1tags, int2tags, int4tags, int8tags, realtags, real4tags,
      real8tags;
  fort::vec<std::int32_t> intvals;
  fort::vec<std::int8_t> int1vals;
  fort::vec<std::int16_t> int2vals;
  fort::vec<std::int32_t> int4vals;
  fort::vec<std::int64_t> int8vals;
  fort::vec<double> realvals;
  fort::vec<float> real4vals;
  fort::vec<double> real8vals;
};

struct header_sizes {
  std::optional<int> nint{}, nint1{}, nint2{}, nint4{}, nint8{}, nreal{}, nreal4{}, nreal8{};
};

// A new header with `maxphead` entries per section unless sized otherwise; err (when given)
// is 0, or 1 when storage for a section could not be obtained.
dump_h allocate_header(const header_sizes& sizes = {}, int* err = nullptr);
// Releases every list; the counts keep their values.
void free_header(dump_h& hdr);
void free_header(dump_h& hdr, int& ierr);

// Add family: appends an item (or each element of an array under one tag) to one section.
// ierr is only ever raised to 1 (an item did not fit), never cleared.
void add_to_iheader(std::int32_t ival, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_iheader_arr(std::span<const std::int32_t> ival, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_header_int4(std::int32_t ival, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_header_int4arr(std::span<const std::int32_t> ival, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_header_int8(std::int64_t ival, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_header_int8arr(std::span<const std::int64_t> ival, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_rheader(double rval, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_rheader_arr(std::span<const double> rval, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_header_real4(float rval, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_header_real4arr(std::span<const float> rval, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_header_real8(double rval, std::string_view tag, dump_h& hdr, int& ierr);
void add_to_header_real8arr(std::span<const double> rval, std::string_view tag, dump_h& hdr, int& ierr);
// The generic name: 4-byte integers to section 4, 8-byte integers to 5, 4-byte reals to 7,
// 8-byte reals to 8.
inline void add_to_header(std::int32_t v, std::string_view tag, dump_h& hdr, int& ierr) { add_to_header_int4(v, tag, hdr, ierr); }
inline void add_to_header(std::int64_t v, std::string_view tag, dump_h& hdr, int& ierr) { add_to_header_int8(v, tag, hdr, ierr); }
inline void add_to_header(float v, std::string_view tag, dump_h& hdr, int& ierr) { add_to_header_real4(v, tag, hdr, ierr); }
inline void add_to_header(double v, std::string_view tag, dump_h& hdr, int& ierr) { add_to_header_real8(v, tag, hdr, ierr); }
inline void add_to_header(std::span<const std::int32_t> v, std::string_view tag, dump_h& hdr, int& ierr) { add_to_header_int4arr(v, tag, hdr, ierr); }
inline void add_to_header(std::span<const std::int64_t> v, std::string_view tag, dump_h& hdr, int& ierr) { add_to_header_int8arr(v, tag, hdr, ierr); }
inline void add_to_header(std::span<const float> v, std::string_view tag, dump_h& hdr, int& ierr) { add_to_header_real4arr(v, tag, hdr, ierr); }
inline void add_to_header(std::span<const double> v, std::string_view tag, dump_h& hdr, int& ierr) { add_to_header_real8arr(v, tag, hdr, ierr); }

// Position of the last tag that is not blank, 0 if none.
int num_in_header(std::span<const std::string> tags);
// Equal after trailing blanks are ignored (case and leading blanks count).
bool match_tag(std::string_view tag, std::string_view expectedtag);
// Entries 1..size(rheader) of both lists set to 0 and blanks.
void reset_header_real(std::span<double> rheader, std::span<std::string> rtags);

// Extract family: the first item whose tag equals `tag` (leading blanks of the key removed)
// among the first ntags entries. ierr 0 found, 1 not found (8 for a partial find of the
// 8-byte real array member). Unless q is given, a miss prints " ERROR: could not find ..."
template <class T>
struct extract_opts {
  std::optional<T> default_value{};
  std::optional<bool> q{};
};
void extract_int4(std::string_view tag, std::int32_t& ival, std::span<const std::int32_t> intarr,
                  std::span<const std::string> tags, int ntags, int& ierr, const extract_opts<std::int32_t>& opts = {});
void extract_int8(std::string_view tag, std::int64_t& ival, std::span<const std::int64_t> intarr,
                  std::span<const std::string> tags, int ntags, int& ierr, const extract_opts<std::int64_t>& opts = {});
void extract_real4(std::string_view tag, float& rval, std::span<const float> r4arr,
                   std::span<const std::string> tags, int ntags, int& ierr, const extract_opts<float>& opts = {});
void extract_real8(std::string_view tag, double& rval, std::span<const double> r8arr,
                   std::span<const std::string> tags, int ntags, int& ierr, const extract_opts<double>& opts = {});
void extract_int4arr(std::string_view tag, std::span<std::int32_t> ival, std::span<const std::int32_t> intarr,
                     std::span<const std::string> tags, int ntags, int& ierr, std::optional<bool> q = {});
void extract_int8arr(std::string_view tag, std::span<std::int64_t> ival, std::span<const std::int64_t> intarr,
                     std::span<const std::string> tags, int ntags, int& ierr, std::optional<bool> q = {});
void extract_real4arr(std::string_view tag, std::span<float> rval, std::span<const float> r4arr,
                      std::span<const std::string> tags, int ntags, int& ierr, std::optional<bool> q = {});
void extract_real8arr(std::string_view tag, std::span<double> rval, std::span<const double> r8arr,
                      std::span<const std::string> tags, int ntags, int& ierr, std::optional<bool> q = {});

// Header extract family: int4 searches section 1 quietly then 4; real8 section 6 quietly
// then 8; int8 section 5; real4 section 7.
void extracthdr_int4(std::string_view tag, std::int32_t& val, const dump_h& hdr, int& ierr,
                     std::optional<std::int32_t> default_value = {});
void extracthdr_int8(std::string_view tag, std::int64_t& val, const dump_h& hdr, int& ierr,
                     std::optional<std::int64_t> default_value = {});
void extracthdr_real4(std::string_view tag, float& val, const dump_h& hdr, int& ierr,
                      std::optional<float> default_value = {});
void extracthdr_real8(std::string_view tag, double& val, const dump_h& hdr, int& ierr,
                      std::optional<double> default_value = {});
void extracthdr_int4arr(std::string_view tag, std::span<std::int32_t> val, const dump_h& hdr, int& ierr);
void extracthdr_int8arr(std::string_view tag, std::span<std::int64_t> val, const dump_h& hdr, int& ierr);
void extracthdr_real4arr(std::string_view tag, std::span<float> val, const dump_h& hdr, int& ierr);
void extracthdr_real8arr(std::string_view tag, std::span<double> val, const dump_h& hdr, int& ierr);
inline void extracthdr(std::string_view tag, std::int32_t& v, const dump_h& h, int& ierr, std::optional<std::int32_t> d = {}) { extracthdr_int4(tag, v, h, ierr, d); }
inline void extracthdr(std::string_view tag, std::int64_t& v, const dump_h& h, int& ierr, std::optional<std::int64_t> d = {}) { extracthdr_int8(tag, v, h, ierr, d); }
inline void extracthdr(std::string_view tag, float& v, const dump_h& h, int& ierr, std::optional<float> d = {}) { extracthdr_real4(tag, v, h, ierr, d); }
inline void extracthdr(std::string_view tag, double& v, const dump_h& h, int& ierr, std::optional<double> d = {}) { extracthdr_real8(tag, v, h, ierr, d); }
inline void extracthdr(std::string_view tag, std::span<std::int32_t> v, const dump_h& h, int& ierr) { extracthdr_int4arr(tag, v, h, ierr); }
inline void extracthdr(std::string_view tag, std::span<std::int64_t> v, const dump_h& h, int& ierr) { extracthdr_int8arr(tag, v, h, ierr); }
inline void extracthdr(std::string_view tag, std::span<float> v, const dump_h& h, int& ierr) { extracthdr_real4arr(tag, v, h, ierr); }
inline void extracthdr(std::string_view tag, std::span<double> v, const dump_h& h, int& ierr) { extracthdr_real8arr(tag, v, h, ierr); }

// Prints every entry of every held section on standard output, one free-format line each.
void print_header(const dump_h& hdr);

// ---------------------------------------------------------------------------------------
// Opening records
// ---------------------------------------------------------------------------------------
// Creates (replaces) filename on iunit and writes the identification record and fileid.
// ierr is the nonzero status of the record layer on failure.
void open_dumpfile_w(int iunit, std::string_view filename, std::string_view fileid, int& ierr,
                     bool singleprec = false);
struct open_r_opts {
  std::optional<bool> singleprec{};
  std::optional<bool> requiretags{};
};
// Opens filename on iunit, checks the identification record and returns the identifier;
// ierr is 0 or one of the codes 1..7. The unit stays open except for code 1.
void open_dumpfile_r(int iunit, std::string_view filename, std::string& fileid, int& ierr,
                     const open_r_opts& opts = {});
// The 60-character text of a status code.
std::string get_error_text(int ierr);

// ---------------------------------------------------------------------------------------
// Header sections
// ---------------------------------------------------------------------------------------
// ierr 0 when every record was written, 1 otherwise.
void write_header(int iunit, const dump_h& hdr, int& ierr, bool singleprec = false);
// Replaces hdr with the header read; ierr 0 or the nonzero status of a failed step.
void read_header(int iunit, dump_h& hdr, bool tagged, int& ierr, bool singleprec = false);

// ---------------------------------------------------------------------------------------
// Array block headers: per block the element count (8 bytes) and the array counts of the
// eight data types. nums is indexed (type code 1..8, block 1..nblocks).
// ---------------------------------------------------------------------------------------
void write_block_header(int nblocks, std::span<const std::int64_t> number,
                        const fort::array2<std::int32_t>& nums, int iunit, int& ierr);
void read_block_header(int nblocks, std::span<std::int64_t> number, fort::array2<std::int32_t>& nums,
                       int iunit, int& ierr);

// ---------------------------------------------------------------------------------------
// Tagged array records
// ---------------------------------------------------------------------------------------
// The 16-character tag of a label: leading blanks moved to the end, cut or blank-filled.
std::string tag(std::string_view label);
// Prints " ERROR reading file: expecting ... but got ..." when the tags differ.
void check_tag(std::string_view tag, std::string_view expectedtag);

// Optional arguments of the real writers.
struct write_real_opts {
  std::optional<int> use_kind{};    // 4: store as 4-byte reals (code 7); other: code 8; none: code 6
  std::optional<bool> singleprec{}; // code 6 stored as 4-byte values (code 8 stays 8-byte)
  std::optional<int> index{};       // two-dimensional members: only this row
};

// One-dimensional writers. ipass 1 counts (nums(imatch, ib) += 1), 2 writes the tag record
// and the data record of elements 1..len; func, when given, is applied to each element.
void write_array_int1(int ib, std::span<const std::int8_t> iarr, std::string_view my_tag, long len,
                      int ikind, int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr,
                      std::int8_t (*func)(std::int8_t) = nullptr);
void write_array_int4(int ib, std::span<const std::int32_t> iarr, std::string_view my_tag, long len,
                      int ikind, int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr,
                      std::int32_t (*func)(std::int32_t) = nullptr);
void write_array_int8(int ib, std::span<const std::int64_t> iarr, std::string_view my_tag, long len,
                      int ikind, int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr,
                      std::int64_t (*func)(std::int64_t) = nullptr);
void write_array_real4(int ib, std::span<const float> arr, std::string_view my_tag, long len,
                       int ikind, int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr,
                       float (*func)(float) = nullptr, const write_real_opts& opts = {});
void write_array_real8(int ib, std::span<const double> arr, std::string_view my_tag, long len,
                       int ikind, int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr,
                       double (*func)(double) = nullptr, const write_real_opts& opts = {});

// A two-dimensional source arr(1..nrows, 1..ncols) with element (j, i) at
// data[(i-1)*stride + (j-1)] (the layout of fort::cols, the particle index last).
template <class T>
struct array2_view {
  const T* data = nullptr;
  long nrows = 0;
  long ncols = 0;
  long stride = 0;
};
template <class T, int N>
array2_view<T> view(const fort::cols<T, N>& a) {
  return {a.data(), N, a.size2(), N};
}


// Two-dimensional writers: rows 1..len1 (or only row index), elements 1..len2 of each row,
// one tag record (the row's label) and one data record per row.
void write_array_real4arr(int ib, array2_view<float> arr, std::span<const std::string_view> my_tag,
                          long len1, long len2, int ikind, int ipass, int iunit,
                          fort::array2<std::int32_t>& nums, int& ierr, const write_real_opts& opts = {});
void write_array_real8arr(int ib, array2_view<double> arr, std::span<const std::string_view> my_tag,
                          long len1, long len2, int ikind, int ipass, int iunit,
                          fort::array2<std::int32_t>& nums, int& ierr, const write_real_opts& opts = {});

// The generic name of the writers, chosen by element type and rank.
inline void write_array(int ib, std::span<const std::int8_t> a, std::string_view t, long len, int ikind, int ipass,
                        int iunit, fort::array2<std::int32_t>& nums, int& ierr, std::int8_t (*func)(std::int8_t) = nullptr) {
  write_array_int1(ib, a, t, len, ikind, ipass, iunit, nums, ierr, func);
}
inline void write_array(int ib, std::span<const std::int32_t> a, std::string_view t, long len, int ikind, int ipass,
                        int iunit, fort::array2<std::int32_t>& nums, int& ierr, std::int32_t (*func)(std::int32_t) = nullptr) {
  write_array_int4(ib, a, t, len, ikind, ipass, iunit, nums, ierr, func);
}
inline void write_array(int ib, std::span<const std::int64_t> a, std::string_view t, long len, int ikind, int ipass,
                        int iunit, fort::array2<std::int32_t>& nums, int& ierr, std::int64_t (*func)(std::int64_t) = nullptr) {
  write_array_int8(ib, a, t, len, ikind, ipass, iunit, nums, ierr, func);
}
inline void write_array(int ib, std::span<const float> a, std::string_view t, long len, int ikind, int ipass, int iunit,
                        fort::array2<std::int32_t>& nums, int& ierr, float (*func)(float) = nullptr,
                        const write_real_opts& opts = {}) {
  write_array_real4(ib, a, t, len, ikind, ipass, iunit, nums, ierr, func, opts);
}
inline void write_array(int ib, std::span<const double> a, std::string_view t, long len, int ikind, int ipass,
                        int iunit, fort::array2<std::int32_t>& nums, int& ierr, double (*func)(double) = nullptr,
                        const write_real_opts& opts = {}) {
  write_array_real8(ib, a, t, len, ikind, ipass, iunit, nums, ierr, func, opts);
}
inline void write_array(int ib, array2_view<float> a, std::span<const std::string_view> t, long len1, long len2,
                        int ikind, int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr,
                        const write_real_opts& opts = {}) {
  write_array_real4arr(ib, a, t, len1, len2, ikind, ipass, iunit, nums, ierr, opts);
}
inline void write_array(int ib, array2_view<double> a, std::span<const std::string_view> t, long len1, long len2,
                        int ikind, int ipass, int iunit, fort::array2<std::int32_t>& nums, int& ierr,
                        const write_real_opts& opts = {}) {
  write_array_real8arr(ib, a, t, len1, len2, ikind, ipass, iunit, nums, ierr, opts);
}

// The arguments that every array write of one round shares (block, element count, data
// type, pass, unit and the array counts), so that each array written is one short call:
// w.array(part::iorig.span(), "iorig", ierr), w.rows(view(part::xyzh), labels, 3, ierr).
struct array_writer {
  int ib = 1;       // block number
  long len = 0;     // elements of each array
  int ikind = 1;    // data type code of this round
  int ipass = 1;    // 1 counts, 2 writes
  int iunit = 0;
  fort::array2<std::int32_t>& nums;

  // A one-dimensional array; extra: the element function, then the real options.
  template <class A, class... Extra>
  void array(const A& a, std::string_view tag, int& ierr, Extra&&... extra) const {
    write_array(ib, a, tag, len, ikind, ipass, iunit, nums, ierr, std::forward<Extra>(extra)...);
  }
  // Rows 1..nrows (or only row opts.index) of a two-dimensional array.
  template <class T>
  void rows(array2_view<T> a, std::span<const std::string_view> tags, long nrows, int& ierr,
            const write_real_opts& opts = {}) const {
    write_array(ib, a, tags, nrows, len, ikind, ipass, iunit, nums, ierr, opts);
  }
};

// Targets of the readers: a(i1..i2) of a one-dimensional array, or row j of a
// two-dimensional one, element (j, i) at data[(i-1)*stride + (j-1)].
template <class T>
struct target1 {
  T* data = nullptr;  // element 1
  long n = 0;
};
template <class T>
target1<T> target(fort::vec<T>& a) {
  // element 1 of a(lo:hi): the readers index from 1
  return {a.data() + (1 - a.lbound()), a.ubound()};
}
template <class T>
struct target2 {
  T* data = nullptr;
  long nrows = 0;
  long ncols = 0;
  long stride = 0;
};
template <class T, int N>
target2<T> target(fort::cols<T, N>& a) {
  return {a.data(), N, a.size2(), N};
}

// Readers, offered one tag at a time: the first reader whose wanted name equals the tag
// claims it (matched), reads values i1..i2 after passing over noffset values of the record,
// and sets its got flag; a refused data type prints " ERROR: wrong datatype for ..." and
// skips the data record.
void read_array_int1(target1<std::int8_t> iarr, std::string_view arr_tag, bool& got_arr, int ikind,
                     long i1, long i2, long noffset, int iunit, std::string_view tag, bool& matched, int& ierr);
void read_array_int4(target1<std::int32_t> iarr, std::string_view arr_tag, bool& got_arr, int ikind,
                     long i1, long i2, long noffset, int iunit, std::string_view tag, bool& matched, int& ierr);
void read_array_int8(target1<std::int64_t> iarr, std::string_view arr_tag, bool& got_arr, int ikind,
                     long i1, long i2, long noffset, int iunit, std::string_view tag, bool& matched, int& ierr);
void read_array_real4(target1<float> arr, std::string_view arr_tag, bool& got_arr, int ikind,
                      long i1, long i2, long noffset, int iunit, std::string_view tag, bool& matched, int& ierr);
void read_array_real8(target1<double> arr, std::string_view arr_tag, bool& got_arr, int ikind,
                      long i1, long i2, long noffset, int iunit, std::string_view tag, bool& matched, int& ierr);
// got_arr has one flag per row of the target, arr_tag one name per row.
void read_array_real4arr(target2<float> arr, std::span<const std::string_view> arr_tag,
                         std::span<std::int8_t> got_arr, int ikind, long i1, long i2, long noffset,
                         int iunit, std::string_view tag, bool& matched, int& ierr);
void read_array_real8arr(target2<double> arr, std::span<const std::string_view> arr_tag,
                         std::span<std::int8_t> got_arr, int ikind, long i1, long i2, long noffset,
                         int iunit, std::string_view tag, bool& matched, int& ierr);

// The generic name of the readers, chosen by the target.
inline void read_array(target1<std::int8_t> a, std::string_view w, bool& got, int ikind, long i1, long i2, long noffset,
                       int iunit, std::string_view t, bool& matched, int& ierr) {
  read_array_int1(a, w, got, ikind, i1, i2, noffset, iunit, t, matched, ierr);
}
inline void read_array(target1<std::int32_t> a, std::string_view w, bool& got, int ikind, long i1, long i2, long noffset,
                       int iunit, std::string_view t, bool& matched, int& ierr) {
  read_array_int4(a, w, got, ikind, i1, i2, noffset, iunit, t, matched, ierr);
}
inline void read_array(target1<std::int64_t> a, std::string_view w, bool& got, int ikind, long i1, long i2, long noffset,
                       int iunit, std::string_view t, bool& matched, int& ierr) {
  read_array_int8(a, w, got, ikind, i1, i2, noffset, iunit, t, matched, ierr);
}
inline void read_array(target1<float> a, std::string_view w, bool& got, int ikind, long i1, long i2, long noffset,
                       int iunit, std::string_view t, bool& matched, int& ierr) {
  read_array_real4(a, w, got, ikind, i1, i2, noffset, iunit, t, matched, ierr);
}
inline void read_array(target1<double> a, std::string_view w, bool& got, int ikind, long i1, long i2, long noffset,
                       int iunit, std::string_view t, bool& matched, int& ierr) {
  read_array_real8(a, w, got, ikind, i1, i2, noffset, iunit, t, matched, ierr);
}
inline void read_array(target2<float> a, std::span<const std::string_view> w, std::span<std::int8_t> got, int ikind,
                       long i1, long i2, long noffset, int iunit, std::string_view t, bool& matched, int& ierr) {
  read_array_real4arr(a, w, got, ikind, i1, i2, noffset, iunit, t, matched, ierr);
}
inline void read_array(target2<double> a, std::span<const std::string_view> w, std::span<std::int8_t> got, int ikind,
                       long i1, long i2, long noffset, int iunit, std::string_view t, bool& matched, int& ierr) {
  read_array_real8arr(a, w, got, ikind, i1, i2, noffset, iunit, t, matched, ierr);
}

}  // namespace corvane::dump_utils
