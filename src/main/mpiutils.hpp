#pragma once
// Message passing for one process: broadcasts leave their values unchanged, reductions return
// their input (4-byte integers widened to 8 bytes, so that sums cannot overflow), location
// queries return this process. The packing operations copy particle data into a send buffer
// of 8-byte reals with a running fill count.
//
// Buffers are std::span<double>: buffer position k (1-based, as the fill count nbuf counts)
// is element k-1 of the span.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvane::mpiutils {

// ---- broadcasts (value, src) ----
inline void bcast_mpi_int1(std::int8_t&, int = 0) {}
inline void bcast_mpi_int(std::int32_t&, int = 0) {}
inline void bcast_mpi_int8(std::int64_t&, int = 0) {}
inline void bcast_mpi_real4(float&, int = 0) {}
inline void bcast_mpi_real8(double&, int = 0) {}
inline void bcast_mpi_real4arr(std::span<float>, int = 0) {}
inline void bcast_mpi_real8arr(std::span<double>, int = 0) {}
inline void bcast_mpi_real4arr2(std::span<float>, int = 0) {}
inline void bcast_mpi_real8arr2(std::span<double>, int = 0) {}

// ---- reductions to all processes (operation "+", "max" or "min", value) ----
inline std::int8_t reduceall_mpi_int1(std::string_view, std::int8_t x) { return x; }
inline std::int64_t reduceall_mpi_int(std::string_view, std::int32_t x) { return x; }
inline std::int64_t reduceall_mpi_int8(std::string_view, std::int64_t x) { return x; }
inline float reduceall_mpi_real4(std::string_view, float x) { return x; }
inline double reduceall_mpi_real(std::string_view, double x) { return x; }
std::vector<std::int64_t> reduceall_mpi_int4arr(std::string_view, std::span<const std::int32_t> x);
std::vector<float> reduceall_mpi_real4arr(std::string_view, std::span<const float> x);
std::vector<double> reduceall_mpi_realarr(std::string_view, std::span<const double> x);

// ---- reductions to the master ----
inline std::int64_t reduce_mpi_int(std::string_view, std::int32_t x) { return x; }
inline std::int64_t reduce_mpi_int8(std::string_view, std::int64_t x) { return x; }
inline float reduce_mpi_real4(std::string_view, float x) { return x; }
inline double reduce_mpi_real(std::string_view, double x) { return x; }
std::vector<std::int64_t> reduce_mpi_int_arr(std::string_view, std::span<const std::int32_t> x);
std::vector<std::int64_t> reduce_mpi_int8_arr(std::string_view, std::span<const std::int64_t> x);
std::vector<float> reduce_mpi_real4arr(std::string_view, std::span<const float> x);
std::vector<double> reduce_mpi_real8arr(std::string_view, std::span<const double> x);

// ---- in-place reductions of 2-dimensional arrays (unchanged) ----
inline void reduce_in_place_mpi_real4arr2(std::string_view, std::span<float>) {}
inline void reduce_in_place_mpi_real8arr2(std::string_view, std::span<double>) {}

// ---- reductions with location: x unchanged, loc = this process ----
void reduceloc_mpi_int(std::string_view, std::int32_t& x, int& loc);
void reduceloc_mpi_real4(std::string_view, float& x, int& loc);
void reduceloc_mpi_real8(std::string_view, double& x, int& loc);

// ---- synchronisation and start ----
inline void barrier_mpi() {}
inline void waitmyturn(int) {}
inline void endmyturn(int) {}
inline void finalise_mpi() {}
// id = 0, nprocs = 1 and the line " MPI parallelisation is OFF" on standard output.
void init_mpi(int& id, int& nprocs);

// ---- packing of send buffers ----
void fill_buffer_r8(std::span<double> xbuffer, std::span<const double> xarr, int& nbuf);
void fill_buffer_r4(std::span<double> xbuffer, std::span<const float> xarr, int& nbuf);
void fill_buffer_r8val(std::span<double> xbuffer, double xval, int& nbuf);
void fill_buffer_r4val(std::span<double> xbuffer, float xval, int& nbuf);
void fill_buffer_ival(std::span<double> xbuffer, std::int8_t ival, int& nbuf);
double unfill_buf1(std::span<const double> xbuf, int& ioffset);
std::span<const double> unfill_bufarr(std::span<const double> xbuf, int& ioffset, int len);

}  // namespace corvane::mpiutils
