// The run summary: recording of events and the boxed printout.
#include "main/utils_summary.hpp"

#include <algorithm>

#include "main/fort/fort.hpp"

namespace corvane::io_summary {

namespace {

// Gathers statistics of run events in module tables and prints them as boxes of 78-character
// lines. The recording calls add counts, sums and maxima to a numbered entry, and several also set
// the flag that makes its box appear. Sink candidates have a small slot table instead: one call
// picks the slot, and later failures are charged to it. The printout turns sums into means in
// place, writes the boxes that are flagged or have candidates, then clears the whole period. The
// step counter decides both when a summary is due and whether there is anything to print.
const std::string rule(78, '-');

// Maxima printed as integers are truncated towards zero.
std::int64_t itrunc(double x) { return fort::ftrunc_sat<std::int64_t>(x); }

// Zeroes every slot, not just those in use, because summary_variable_rhomax adds to a newly taken
// slot without initialising it.
void clear_candidates() {
  iosum_rxi.fill(0);
  iosum_rxp.fill(0);
  iosum_rxa.fill(0.0);
  iosum_rxx.fill(0.0);
  iosum_rxf.fill(0);
  nrhomax = 0;
}

}  // namespace

// Sets the print interval back to 0, so a caller that wants interval printing must set iosum_print
// after this call. The labels must stay 19 characters wide: a candidate row is 49 characters up to
// the label, then 19, a 9-digit count and the closing bar, which makes 78.
void summary_initialise() {
  summary_reset();
  iosum_print = 0;
  freason(inosink_notgas) = "Not gas or dust:   ";
  freason(inosink_divv) = "div v > 0:         ";
  freason(inosink_h) = "2h > h_acc:        ";
  freason(inosink_active) = "not all active:    ";
  freason(inosink_therm) = "E_therm/E_grav>0.5:";
  freason(inosink_grav) = "a_grav+b_grav > 1: ";
  freason(inosink_etot) = "E_tot > 0:         ";
  freason(inosink_poten) = "Not pot_min:       ";
  freason(inosink_max + 1) = std::string(19, ' ');
}

// Starts a new period. The print interval and the reason labels are left alone, since
// summary_printout ends with this call and they must outlive it.
void summary_reset() {
  iosum_nstep.fill(0);
  iosum_npart.fill(0);
  iosum_ave.fill(0.0);
  iosum_max.fill(0.0);
  clear_candidates();
  iosum_ptmass.fill(0);
  accretefail.fill(0);
  dtsum_wall = 0.0f;
  print_dt = print_sts = print_ext = print_dust = print_tolv = false;
  print_h = print_wake = print_acc = print_afail = print_early = false;
}

// Counts an event that has no statistics and sets no print flag. Calls with iosum_nreal drive
// summary_printnow and let summary_printout get past its first test.
void summary_counter(int ival, std::optional<float> dtstep_wall) {
  iosum_nstep(ival) += 1;
  if (dtstep_wall) dtsum_wall += *dtstep_wall;
}

// Sums the per-event means, so the printed mean weights events equally whatever their particle
// numbers: means of 2 and 4 give 3. Maxima start from 0, so a largest value below zero is never
// recorded.
void summary_variable(std::string_view cval, int ival, int nval, double meanvalue, const summary_variable_opts& opts) {
  iosum_nstep(ival) += 1;
  iosum_npart(ival) += nval;
  iosum_ave(ival) += meanvalue;
  iosum_max(ival) = std::max(iosum_max(ival), opts.maxvalue.value_or(meanvalue));
  // Takes back the step counted above, so the event joins one already counted. A call with nval =
  // 1 followed by one with nval = 0 and addnval leaves one step with 2 particles, and both values
  // are in the sum.
  if (opts.addnval.value_or(false)) {
    iosum_nstep(ival) -= 1;
    iosum_npart(ival) += 1;
  }
  // A name that matches none of these is still accumulated, but it switches on no box.
  if (fort::eq(cval, "dt")) print_dt = true;
  else if (fort::eq(cval, "sts")) print_sts = true;
  else if (fort::eq(cval, "ext")) print_ext = true;
  else if (fort::eq(cval, "dust")) print_dust = true;
  else if (fort::eq(cval, "tolv")) print_tolv = true;
  else if (fort::eq(cval, "hupdn")) print_h = true;
  else if (fort::eq(cval, "wake")) print_wake = true;
}

// Finds or creates the slot of particle ipart and adds this density maximum to it. It has to run
// before summary_ptmass_fail, which charges failures to the slot chosen here.
void summary_variable_rhomax(int ipart, double inrho, int iprint, int nptmass) {
  int k = 0;
  if (nrhomax == 0) {
    k = 1;
    nrhomax = 1;
  } else {
    for (int m = 1; m <= nrhomax; ++m) {
      if (iosum_rxi(m) == ipart) {
        k = m;
        break;
      }
    }
    // The particle has no slot yet: take the next free one, or make room when all maxrhomx are
    // taken.
    if (k == 0) {
      if (nrhomax < maxrhomx) {
        nrhomax += 1;
        k = nrhomax;
      } else {
        // the table is full: print it early and start again at slot 1. A printout that finds
        // no counted step leaves the table as it was; it is cleared anyway, so that the counts
        // of earlier candidates never pass to the new ones.
        print_early = true;
        // This also prints and clears all the other statistics of the period, and the step count
        // restarts from 0.
        summary_printout(iprint, nptmass);
        if (nrhomax > 0) clear_candidates();
        nrhomax = 1;
        k = 1;
      }
    }
  }
  // Set on every path, including after an early printout, so that failures follow the current
  // candidate.
  iosum_isink = k;
  iosum_rxi(k) = ipart;
  iosum_rxp(k) += 1;
  iosum_rxa(k) += inrho;
  iosum_rxx(k) = std::max(iosum_rxx(k), inrho);
}

// ifail is used directly as the row index, so it must be one of the reason numbers 1 to
// inosink_max.
void summary_ptmass_fail(int ifail) {
  // a failure with no candidate recorded has nobody to be counted against
  if (iosum_isink < 1 || iosum_isink > maxrhomx) return;
  iosum_rxf(ifail, iosum_isink) += 1;
}

// Closes one step of accretion by folding row 1 into the period's total, maximum and step count.
// Steps with 3, 0 and 5 accreted particles give a total of 8, a maximum of 5 and 2 steps.
void summary_accrete(int nptmass) {
  // With 6 sinks, for example, only column 1 is folded, since all of them count into it.
  const int nsinks = nptmass > maxisink ? 1 : nptmass;
  for (int s = 1; s <= nsinks; ++s) {
    if (iosum_ptmass(1, s) > 0) {
      iosum_ptmass(3, s) += iosum_ptmass(1, s);
      iosum_ptmass(4, s) = std::max(iosum_ptmass(4, s), iosum_ptmass(1, s));
      iosum_ptmass(5, s) += 1;
      // Cleared last, after its value has been used, so the next step starts from zero and a
      // repeated call adds nothing.
      iosum_ptmass(1, s) = 0;
    }
  }
}

// Steps without failures are ignored, so the step count covers only those that had some. Calls
// with 4, 0 and 2 give 2 steps, a total of 6 and a maximum of 4.
void summary_accrete_fail(int nfail) {
  if (nfail <= 0) return;
  accretefail(2) += nfail;
  accretefail(1) += 1;
  accretefail(3) = std::max(accretefail(3), nfail);
  print_afail = true;
}

// The first test also keeps the remainder from dividing by zero. With an interval of 10 this is
// true at 10 and 20 steps, and also at 0, where summary_printout returns at once.
bool summary_printnow() { return iosum_print != 0 && iosum_nstep(iosum_nreal) % iosum_print == 0; }

void summary_printout(int iprint, int nptmass) {
  // Returning here clears nothing, so statistics recorded before the first counted step stay for
  // the next printout.
  if (iosum_nstep(iosum_nreal) == 0) return;
  const int nsteps = iosum_nstep(iosum_nreal);
  // The count is saved first, then zeroed, which also makes the averaging loop below skip this
  // entry.
  iosum_nstep(iosum_nreal) = 0;

  const auto w = [iprint](std::string_view fmt, const auto&... args) { fort::write(iprint, fmt, args...); };
  const auto line = [iprint](std::string_view text) { fort::write(iprint, "(a)", text); };

  fort::arr<double, maxiosum> npartmean{};
  const bool any_box = print_dt || print_dust || print_sts || print_ext || print_tolv || print_h || print_wake;
  if (any_box) {
    for (int k = 1; k <= maxiosum; ++k) {
      if (iosum_nstep(k) > 0) {
        // Overwrites the sum with the mean, so this may run only once per period; the reset at the
        // end makes the entry a sum again. For the particle mean, 30 particles in 4 events give
        // 7.5.
        iosum_ave(k) /= iosum_nstep(k);
        npartmean(k) = static_cast<double>(iosum_npart(k)) / iosum_nstep(k);
      }
    }
  }
  if (any_box || print_acc || print_afail || nrhomax > 0) {
    line(rule);
    if (print_early) line("|** Printing EARLY since nrhomax > maxrhomx in ptmass                      **|");
    w("(a,i10,13x,a)", "|** Number of steps since last summary:             ", nsteps, "**|");
    // The limits are strict: 5400 s prints as 1.500 hours, but exactly 3600 s as 60.000 minutes.
    if (dtsum_wall > 3600.0f) {
      w("(a,18x,F10.3,a)", "|** Wall time since last summary: ", dtsum_wall / 3600.0f, " hours       **|");
    } else if (dtsum_wall > 60.0f) {
      w("(a,18x,F10.3,a)", "|** Wall time since last summary: ", dtsum_wall / 60.0f, " minutes     **|");
    } else {
      w("(a,18x,F10.3,a)", "|** Wall time since last summary: ", dtsum_wall, " seconds     **|");
    }
    line(rule);

    if (print_dt) {
      static constexpr std::string_view labels[] = {
          "| dtforce (gas)      |", "| dtforce (non-gas)  |", "| dtdrag (gas)       |", "| dtdrag (dust)      |",
          "| dtvisc             |", "| dtcool             |", "| dtohmic            |", "| dthall             |",
          "| dtambi             |", "| dtdust             |", "| dtradiation        |", "| dtclean            |"};
      line("|* force: timesteps constraining dt compared to Courant by factor of:       *|");
      line("| dt                 |  #times     | mean # part | mean fac    | max fac     |");
      // The label is found by position, so entries iosumdtf to iosumdtb must stay numbered 1 to 12
      // in the order of the labels.
      for (int k = iosumdtf; k <= iosumdtb; ++k) {
        if (iosum_nstep(k) == 0) continue;
        w("(a,i13,a,3(f13.2,a))", labels[k - 1], iosum_nstep(k), "|", npartmean(k), "|", iosum_ave(k), "|",
          iosum_max(k), "|");
      }
      line(rule);
    }
    if (print_sts) {
      line("|* Super-timestepping                                                       *|");
      line("|         |#     |      npart      |    N_used   |   N_real    | N_via ibin  |");
      line("|         |times |  mean  |   max  |  mean | max |  mean | max |  mean | max |");
      // Relies on N used, N real and N via ibin being three consecutive entries from first. The
      // particle columns come from the separate entry np.
      const auto used_row = [&](std::string_view label, int first, int np) {
        w("(a,i6,a,f8.1,a,i8,a,      3(f7.1,a,i5,a))", label, iosum_nstep(first), "|", iosum_ave(np), "|",
          itrunc(iosum_max(np)), "|", iosum_ave(first), "|", itrunc(iosum_max(first)), "|", iosum_ave(first + 1), "|",
          itrunc(iosum_max(first + 1)), "|", iosum_ave(first + 2), "|", itrunc(iosum_max(first + 2)), "|");
      };
      // These rows have no N used, so that column is left blank and first is already N real.
      const auto off_row = [&](std::string_view label, int first, int np) {
        w("(a,i6,a,f8.1,a,i8,a,13x,a,2(f7.1,a,i5,a))", label, iosum_nstep(first), "|", iosum_ave(np), "|",
          itrunc(iosum_max(np)), "|", "|", iosum_ave(first), "|", itrunc(iosum_max(first)), "|", iosum_ave(first + 1),
          "|", itrunc(iosum_max(first + 1)), "|");
      };
      if (iosum_nstep(iosumstse) > 0) used_row("|  Nsts   |", iosumstse, iosumstsnn);
      if (iosum_nstep(iosumstsm) > 0) used_row("|NstsNmega|", iosumstsm, iosumstsnm);
      if (iosum_nstep(iosumstsd) > 0) off_row("|Off N=N_s|", iosumstsd, iosumstsns);
      if (iosum_nstep(iosumstso) > 0) off_row("|Off N=N_b|", iosumstso, iosumstsnl);
      line(rule);
    }
    if (print_ext) {
      line("|* Sub-Steps since dtextf < dthydro                                         *|");
      line("|         |#     |N_substep|  dthydro/dtextf   |             dt              |");
      line("|         |times |  mean   |   mean  |   max   |     mean     |     min      |");
      if (iosum_nstep(iosumextr) > 0) {
        // The last column is the smallest dt: the entry keeps the largest inverse, so a maximum of
        // 200 prints as 5.000E-03.
        w("(a,i6,a,f8.2,1x,a,f8.2,1x,a,f8.2,1x,a,Es13.3,1x,a,Es13.3,1x,a)", "|         |", iosum_nstep(iosumextr), "|",
          npartmean(iosumextr), "|", iosum_ave(iosumextr), "|", iosum_max(iosumextr), "|", iosum_ave(iosumextt), "|",
          1.0 / iosum_max(iosumextt), "|");
      }
      line(rule);
    }
    if (print_dust) {
      line("|* force: Dust warnings                                                     *|");
      const auto row = [&](std::string_view label, int k) {
        w("(a,i9,a,3(f13.2,a))", label, iosum_nstep(k), "|", npartmean(k), "|", iosum_ave(k), "|", iosum_max(k),
          "              |");
      };
      if (iosum_nstep(iosumdgs) > 0 || iosum_nstep(iosumdge) > 0) {
        line("| regime  |  #times  | mean # part | mean %super |   max %super              |");
        if (iosum_nstep(iosumdgs) > 0) row("| Stokes  | ", iosumdgs);
        if (iosum_nstep(iosumdge) > 0) row("| Epstein | ", iosumdge);
      }
      if (iosum_nstep(iosumdgr) > 0) {
        line("|         |  #times  | mean # part |  mean fac   |   max fac                 |");
        row("| h>cs*ts | ", iosumdgr);
      }
      line(rule);
    }
    if (print_tolv) {
      line("|* velocity-dependent force; errmax & vmean for non-converged iteration     *|");
      line("|#     |   iterations    |         errmax          |          vmean          |");
      line("|times |  mean  |   max  |   mean     |    max     |    mean    |    max     |");
      if (iosum_nstep(iosumtvi) > 0) {
        w("(a,i5,a,f7.2,a,i7,a,4(Es11.3,a))", "|", iosum_nstep(iosumtvi), " |", iosum_ave(iosumtvi), " |",
          itrunc(iosum_max(iosumtvi)), " |", iosum_ave(iosumtve), " |", iosum_max(iosumtve), " |", iosum_ave(iosumtvv),
          " |", iosum_max(iosumtvv), " |");
      }
      line(rule);
    }
    if (print_wake) {
      line("|* particles woken                                                          *|");
      line("| #steps  | mean # part/step |  max # part/step                              |");
      w("(a,i9,a,f18.2,a,i17,30x,a)", "|", iosum_nstep(iowake), "|", iosum_ave(iowake), "|", itrunc(iosum_max(iowake)),
        "|");
      line(rule);
    }
    if (print_h) {
      line("|* dens: WARNING: restricted h jump                                         *|");
      line("|direction|  #steps  | mean # part |  max # part                             |");
      // The particle columns show the mean and maximum of the values passed to summary_variable,
      // not the nval sums behind npartmean.
      const auto row = [&](std::string_view label, int k) {
        w("(a,i9,a,f13.2,a,i10,31x,a)", label, iosum_nstep(k), "|", iosum_ave(k), "|", itrunc(iosum_max(k)), "|");
      };
      if (iosum_nstep(iosumhup) > 0) row("| up      | ", iosumhup);
      if (iosum_nstep(iosumhdn) > 0) row("| down    | ", iosumhdn);
      line(rule);
    }
    if (nrhomax > 0) {
      line("|* ptmass: rhomax values & reasons for not becoming a sink particle         *|");
      line("| part no |  #times  | # failures |max rho (cgs)|Reason & times failed       |");
      for (int k = 1; k <= nrhomax; ++k) {
        int nfail = 0;
        // Stops before inosink_poten, which is still listed as a reason: 2 failures for reason 1
        // and 3 for reason 8 show 2 here.
        for (int r = 1; r <= inosink_max - 1; ++r) nfail += iosum_rxf(r, k);
        int first = 0;
        for (int r = 1; r <= inosink_max; ++r) {
          if (iosum_rxf(r, k) != 0) {
            first = r;
            break;
          }
        }
        // No reason recorded: 28 blanks stand in for the 19-character label and the 9-digit count.
        if (first == 0) {
          w("(a,i9,a,i10,a,i12,a,Es13.6,a,28x,a)", "|", iosum_rxi(k), "|", iosum_rxp(k), "|", nfail, "|",
            iosum_rxx(k), "|", "|");
          continue;
        }
        w("(a,i9,a,i10,a,i12,a,Es13.6,2a,i9,a)", "|", iosum_rxi(k), "|", iosum_rxp(k), "|", nfail, "|", iosum_rxx(k),
          "|", freason(first), iosum_rxf(first, k), "|");
        // The first reason shares the candidate's row; each further one gets a row with the other
        // columns blank.
        for (int r = first + 1; r <= inosink_max; ++r) {
          if (iosum_rxf(r, k) == 0) continue;
          w("(a,9x,a,10x,a,12x,a,13x,2a,i9,a)", "|", "|", "|", "|", "|", freason(r), iosum_rxf(r, k), "|");
        }
      }
      line(rule);
    }
    if (print_acc) {
      line("|* ptmass: number of accreted particles                                     *|");
      line("| sink no |  # steps | max # acc  | total # | # unconditionally              |");
      line("|         |  w/ acc  | per step   | accreted| accreted                       |");
      // Chooses between one row per sink and a single combined row, matching how summary_accrete
      // uses the columns. Only folded steps show up, so summary_accrete must run before the
      // printout; whatever is still in row 1 is cleared by the reset.
      if (nptmass <= maxisink) {
        for (int s = 1; s <= nptmass; ++s) {
          if (iosum_ptmass(3, s) == 0) continue;
          w("(a,i9,a,i10,a,i12,a,i9,a,i9,23x,a)", "|", s, "|", iosum_ptmass(5, s), "|", iosum_ptmass(4, s), "|",
            iosum_ptmass(3, s), "|", iosum_ptmass(2, s), "|");
        }
      } else if (iosum_ptmass(3, 1) != 0) {
        w("(a,i4,a,i10,a,i12,a,i9,a,i9,23x,a)", "| ALL ", nptmass, "|", iosum_ptmass(5, 1), "|", iosum_ptmass(4, 1),
          "|", iosum_ptmass(3, 1), "|", iosum_ptmass(2, 1), "|");
      }
      line(rule);
    }
    if (print_afail) {
      line("|* ptmass: particles within hacc that failed to accrete                     *|");
      line("| # sinks | # steps  | max # fails| total #                                  |");
      line("|         | w/ fails | per step   | fails                                    |");
      // The columns run steps, maximum, total, hence the index order 1, 3, 2.
      w("(a,I9,a,I10,a,I12,a,i9,33x,a)", "|", nptmass, "|", accretefail(1), "|", accretefail(3), "|", accretefail(2),
        "|");
      line(rule);
    }
  }
  // Runs even when no box was printed, so a period without events is dropped silently and its
  // steps are not carried over.
  summary_reset();
}

}  // namespace corvane::io_summary
