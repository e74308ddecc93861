#pragma once
// Shared-memory thread utilities: the locks that serialise updates of one sink particle,
// a report of the thread count, and the share of an index range taken by each thread.
#include <omp.h>

#include <cstdint>
#include <span>

#include "main/fort/arrays.hpp"

namespace corvane::omputils {

inline constexpr int nlocks = 120000;  // highest lock index
inline constexpr int nlockgrp = 10;
// Lock j guards the accreted quantities of sink j; indices 0 to nlocks.
inline fort::arr<omp_lock_t, nlocks + 1, 0> ipart_omp_lock;

// Makes idle worker threads sleep instead of spin, from the first thing a main program does.
//
// libgomp reads its wait policy (OMP_WAIT_POLICY, GOMP_SPINCOUNT) once, when the library is
// loaded, before main runs, and offers no call to change it later. Unset, every idle worker
// spins for some 300,000 pause instructions (milliseconds) after each parallel region before
// it sleeps. The set-up runs a few short parallel regions between long serial phases (the
// placement, the checks, the dump), so these workers would only spin, taking cores from the
// main thread and from everything else on the machine. So, when more than one thread will run
// and the user has set neither variable, the program replaces itself once, at once, with the
// same program, arguments and environment plus OMP_WAIT_POLICY=passive: idle workers then
// sleep at once and the next region wakes them. Nothing has been read, written or started
// yet, so the restart changes nothing else; the variable set also ends the recursion. A
// runtime told to bind threads (OMP_PROC_BIND, OMP_PLACES) has already bound this thread to
// the first place, and a restarted program takes the processors of its thread as all it may
// use; so the thread is first given back the processors of every place. When the restart is
// impossible (no /proc), the program simply runs on with the default policy.
void wait_passively_when_idle(char** argv);
// Initialises every lock, once, before any is taken; later calls, from any thread and inside
// parallel regions too, only wait for that first one to finish. The locks are never destroyed.
void init_omp();
// Thread 0 prints " Running in openMP on" with the thread count and " threads".
void info_omp();
// The calling thread's share i1..i2 of the range n1..n2 (the whole range outside a parallel
// region, starting at 1 at the earliest). The shares of all threads tile n1..n2.
void limits_omp(int n1, int n2, int& i1, int& i2);
// A share weighted by the costs work(i) of the entries whose mask(i) is positive (work and
// mask hold entries 1..n2 as elements 0..n2-1). With no work at all the caller loops
// round-robin: i1 = thread + 1, i2 = n2, stride iskip = thread count.
void limits_omp_work(int n1, int n2, int& i1, int& i2, std::span<const double> work,
                     std::span<const std::int32_t> mask, int& iskip);

// Sums over particles 1..n that must not depend on the thread count split the particles into
// nb contiguous blocks (a number fixed by the sum, not by the threads), sum each block in
// particle order and add the block sums in block order. Block b (0 .. nb-1) holds particles
// block_first(n, nb, b) .. block_last(n, nb, b); the blocks tile 1..n.
inline long block_first(long n, long nb, long b) { return 1 + (n * b) / nb; }
inline long block_last(long n, long nb, long b) { return (n * (b + 1)) / nb; }

}  // namespace corvane::omputils
