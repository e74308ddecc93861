// Tools that walk through a tagged dump file record by record.
#include "main/dump_utils_tools.hpp"
#include "main/io.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "main/dump_utils.hpp"
#include "main/fort/fort.hpp"

namespace corvane::dump_utils {

void skip_headerblock(int iunit, int& ierr) {
  ierr = 0;
  fort::record_reader r;
  std::int32_t n = 0;
  ierr = r.read(iunit);
  if (ierr == 0) ierr = r.get(n);
  if (ierr == 0 && n > 0) {
    ierr = fort::skip_record(iunit);
    if (ierr == 0) ierr = fort::skip_record(iunit);
  }
}

void open_dumpfile_rh(int iunit, std::string_view filename, int& nblocks, int& narraylengths, int& ierr,
                      const open_rh_opts& opts) {
  std::string fileid(lenid, ' ');
  open_dumpfile_r(iunit, filename, fileid, ierr, {.singleprec = opts.singleprec, .requiretags = true});
  if (opts.id != nullptr) *opts.id = fileid;
  if (ierr != 0) return;

  // first header section (default integers): only "nblocks" is wanted
  fort::record_reader r;
  std::int32_t number = 0;
  if (r.read(iunit) != 0 || r.get(number) != 0) number = 0;
  nblocks = 1;
  narraylengths = 1;
  if (number >= 5) {
    const int n = std::min<int>(number, maxphead);
    std::vector<std::string> tags(static_cast<std::size_t>(n), std::string(lentag, ' '));
    std::vector<std::int32_t> vals(static_cast<std::size_t>(n), 0);
    // a record shorter than the count gives only the items it holds
    if (r.read(iunit) == 0) {
      for (auto& t : tags) {
        if (r.get_string(t, lentag) != 0) break;
      }
    }
    if (r.read(iunit) == 0) {
      for (auto& v : vals) {
        if (r.get(v) != 0) break;
      }
    }
    int ierrh = 0;
    std::int32_t nb = 1;
    extract_int4("nblocks", nb, vals, tags, n, ierrh);
    nblocks = ierrh == 0 ? nb : 1;
  } else if (number >= 1) {
    fort::skip_record(iunit);
    fort::skip_record(iunit);
  }
  for (int k = 2; k <= ndatatypes; ++k) {
    skip_headerblock(iunit, ierr);
    if (ierr != 0) {
      fort::write_list(io::iprint, " error skipping header block");
      return;
    }
  }
  std::int32_t nblockarrays = 0;
  ierr = r.read(iunit);
  if (ierr == 0) ierr = r.get(nblockarrays);
  if (ierr != 0) return;
  if (nblocks < 1) {
    // a count of block sets that is not positive leaves the layout of the arrays unknown
    fort::write_list(io::iprint, " error: number of blocks in header is not positive:", nblocks);
    narraylengths = 0;
    ierr = ierr_unknown;
    return;
  }
  narraylengths = nblockarrays / nblocks;
  if (!blocks_fit(iunit, nblocks, narraylengths)) {
    fort::write_list(io::iprint, " error: the file cannot hold", nblocks, "block sets of", narraylengths,
                     "array blocks");
    ierr = ierr_unknown;
  }
}

bool blocks_fit(int iunit, std::int64_t nblocks, std::int64_t narraylengths) {
  if (nblocks < 1 || narraylengths < 1) return false;
  const std::int64_t left = fort::bytes_left(iunit);
  return left < 0 || nblocks * narraylengths <= left / block_header_bytes;
}

void skip_arrays(int iunit, std::int64_t nskip, bool tagged, int& ierr, std::optional<int> verbose) {
  ierr = 0;
  fort::record_reader r;
  for (std::int64_t i = 1; i <= nskip; ++i) {
    if (tagged) {
      std::string t(lentag, ' ');
      ierr = r.read(iunit);
      if (ierr == 0) ierr = r.get_string(t, lentag);
      if (verbose.has_value() && *verbose > 1) fort::write_list(io::iprint, " skipping " + fort::trim(t));
    }
    const int stat = fort::skip_record(iunit);
    if (ierr == 0) ierr = stat;
    // past the end of the file nothing more can be passed over: a damaged count must not
    // keep the loop running
    if (ierr != 0) return;
  }
}

void skipblock(int iunit, std::span<const std::int32_t> nums1, std::span<const std::int32_t> nums2,
               std::span<const std::int32_t> nums3, std::span<const std::int32_t> nums4, bool tagged, int& ierr) {
  ierr = 0;
  std::int64_t nskip = 0;
  for (auto s : {nums1, nums2, nums3, nums4}) {
    for (const std::int32_t n : s) nskip += std::max<std::int32_t>(n, 0);
  }
  skip_arrays(iunit, nskip, tagged, ierr);
}

namespace {

// The block headers of one set, at most maxarraylengths blocks.
struct set_headers {
  std::array<std::int64_t, maxarraylengths> number{};
  fort::array2<std::int32_t> nums{ndatatypes, maxarraylengths};
};

// Element count of an array block as a count of values that may be read or shown.
std::size_t element_count(std::int64_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

template <class T>
void read_array_from_file(int iunit, std::string_view filename, std::string_view wanted, std::span<T> array,
                          int& ierr, std::optional<int> use_block, int own_code) {
  std::fill(array.begin(), array.end(), T{});
  const int iblock_use = use_block.value_or(1);
  int nblocks = 0, narraylengths = 0;
  open_dumpfile_rh(iunit, filename, nblocks, narraylengths, ierr);
  if (ierr != 0) {
    fort::close(iunit);
    return;
  }
  if (narraylengths > maxarraylengths) {
    fort::write_list(io::iprint, " error: more than", maxarraylengths, "array blocks per block set:",
                     narraylengths);
    ierr = ierr_unknown;
    fort::close(iunit);
    return;
  }
  set_headers h;
  fort::record_reader r;
  for (int iset = 1; iset <= nblocks && ierr == 0; ++iset) {
    read_block_header(narraylengths, h.number, h.nums, iunit, ierr);
    if (ierr != 0) break;
    for (int j = 1; j <= narraylengths && ierr == 0; ++j) {
      if (j != iblock_use) {
        std::int64_t nskip = 0;
        for (int k = 1; k <= ndatatypes; ++k) nskip += std::max<std::int32_t>(h.nums(k, j), 0);
        skip_arrays(iunit, nskip, true, ierr);
        continue;
      }
      for (int k = 1; k <= ndatatypes && ierr == 0; ++k) {
        for (std::int32_t i = 1; i <= h.nums(k, j); ++i) {
          std::string t(lentag, ' ');
          ierr = r.read(iunit);
          if (ierr == 0) ierr = r.get_string(t, lentag);
          if (ierr != 0) break;
          if (k == own_code && match_tag(t, wanted)) {
            std::vector<std::byte> buf;
            ierr = fort::read_record(iunit, buf);
            if (ierr != 0) break;
            // no more values than the array holds, the block announces or the record has
            const std::size_t n =
                std::min({array.size(), element_count(h.number[static_cast<std::size_t>(j - 1)]), buf.size() / sizeof(T)});
            if (n > 0) std::memcpy(array.data(), buf.data(), n * sizeof(T));
            fort::write_list(io::iprint, "->", t);
          } else {
            if (k == own_code) fort::write_list(io::iprint, "  ", t);
            ierr = fort::skip_record(iunit);
            if (ierr != 0) break;
          }
        }
      }
    }
  }
  fort::close(iunit);
}

}  // namespace

void read_array_from_file_r4(int iunit, std::string_view filename, std::string_view tag, std::span<float> array,
                             int& ierr, std::optional<int> use_block) {
  read_array_from_file(iunit, filename, tag, array, ierr, use_block, i_real4);
}

void read_array_from_file_r8(int iunit, std::string_view filename, std::string_view tag, std::span<double> array,
                             int& ierr, std::optional<int> use_block) {
  read_array_from_file(iunit, filename, tag, array, ierr, use_block, i_real);
}

namespace {
// Up to n values of type T from the start of a record.
template <class T>
std::vector<T> first_values(const std::vector<std::byte>& buf, std::size_t n) {
  std::vector<T> v(std::min(n, buf.size() / sizeof(T)));
  if (!v.empty()) std::memcpy(v.data(), buf.data(), v.size() * sizeof(T));
  return v;
}
}  // namespace

void print_arrays_in_file(int iunit, std::string_view filename) {
  std::string fileid(lenid, ' ');
  int nblocks = 0, narraylengths = 0, ierr = 0;
  bool singleprec = false;
  open_dumpfile_rh(iunit, filename, nblocks, narraylengths, ierr, {.id = &fileid});
  if (ierr == ierr_realsize) {
    fort::close(iunit);
    singleprec = true;
    open_dumpfile_rh(iunit, filename, nblocks, narraylengths, ierr, {.singleprec = true, .id = &fileid});
  }
  if (ierr != 0) {
    fort::close(iunit);
    return;
  }
  fort::write(io::iprint, "(a)", fort::trim(fileid));
  fort::write(io::iprint, "(a,i3,a,i2)", ":: nblocks = ", nblocks, " array lengths per block = ",
              narraylengths);
  if (narraylengths > maxarraylengths) {
    fort::write_list(io::iprint, " error: more than", maxarraylengths, "array blocks per block set:",
                     narraylengths);
    fort::close(iunit);
    return;
  }
  set_headers h;
  fort::record_reader r;
  std::vector<std::byte> buf;
  for (int b = 1; b <= nblocks && ierr == 0; ++b) {
    read_block_header(narraylengths, h.number, h.nums, iunit, ierr);
    if (ierr != 0) break;
    for (int j = 1; j <= narraylengths && ierr == 0; ++j) {
      const std::int64_t count = h.number[static_cast<std::size_t>(j - 1)];
      fort::write(io::iprint, "(a,i3,a,i3,a,i10)", "Block ", b, " array block ", j, ": size ", count);
      const std::size_t n = std::min<std::size_t>(element_count(count), ndisplay);
      const std::string_view lineend = count > ndisplay ? " ..." : "]   ";
      for (int k = 1; k <= ndatatypes && ierr == 0; ++k) {
        for (std::int32_t i = 1; i <= h.nums(k, j); ++i) {
          std::string t(lentag, ' ');
          ierr = r.read(iunit);
          if (ierr == 0) ierr = r.get_string(t, lentag);
          if (ierr != 0) break;
          const std::string_view label = datatype_label(k);
          if (k == i_real || k == i_real4 || k == i_int1) {
            ierr = fort::read_record(iunit, buf);
            if (ierr != 0) break;
            if (k == i_int1) {
              fort::write_list(io::iprint, t, label, " [", first_values<std::int8_t>(buf, n), lineend);
            } else if (k == i_real4 || singleprec) {
              fort::write_list(io::iprint, t, label, " [", first_values<float>(buf, n), lineend);
            } else {
              fort::write_list(io::iprint, t, label, " [", first_values<double>(buf, n), lineend);
            }
          } else {
            fort::write_list(io::iprint, t, label);
            ierr = fort::skip_record(iunit);
            if (ierr != 0) break;
          }
        }
      }
    }
  }
  fort::close(iunit);
}

std::string get_dumpname(std::string_view filename, int id) {
  return fort::format("(a,a5,i3.3)", fort::trim(filename), "_part", id + 1);
}

}  // namespace corvane::dump_utils
