#pragma once
// The SPH smoothing kernel: the M_4 cubic spline with compact support of two smoothing lengths.
// Every procedure takes the dimensionless distance q = r/h both as q2 = q^2 and as q and returns
// the shape without normalisation: the caller multiplies by cnormk/h^3 (kernel) or cnormk/h^4
// (gradient); softened potential and force are scaled by 1/h and 1/h^2.
#include <string_view>

namespace corvane::kernel {

inline constexpr double radkern = 2.0;
inline constexpr double radkern2 = 4.0;
inline constexpr double cnormk = 0.3183098861827565;       // 1/pi
inline constexpr double cnormk_drag = 0.3536776513141739;  // 10/(9 pi)
inline constexpr double wab0 = 1.0;
inline constexpr double gradh0 = -3.0 * wab0;
inline constexpr double dphidh0 = 1.4;
inline constexpr double av_factor = 1.180952380952381;  // 124/105
inline constexpr double hfact_default = 1.2;
inline constexpr std::string_view kernelname = "M_4 cubic";

// Kernel shape w(q).
inline double wkern(double q2, double q) {
  if (q < 1.0) return 1.0 - 1.5 * q2 + 0.75 * q2 * q;
  if (q < 2.0) {
    const double t = 2.0 - q;
    return 0.25 * t * t * t;
  }
  return 0.0;
}

// Radial derivative dw/dq.
inline double grkern(double /*q2*/, double q) {
  if (q < 1.0) return q * (2.25 * q - 3.0);
  if (q < 2.0) {
    const double t = 2.0 - q;
    return -0.75 * t * t;
  }
  return 0.0;
}

inline void get_kernel(double q2, double q, double& wkerni, double& grkerni) {
  wkerni = wkern(q2, q);
  grkerni = grkern(q2, q);
}

// Shape, derivative and the derivative of the softened potential with respect to h.
inline void get_kernel_grav1(double q2, double q, double& wkerni, double& grkerni, double& dphidh) {
  get_kernel(q2, q, wkerni, grkerni);
  if (q < 1.0) {
    const double q4 = q2 * q2;
    dphidh = dphidh0 - 2.0 * q2 + 1.5 * q4 - 0.6 * q4 * q;
  } else if (q < 2.0) {
    const double q4 = q2 * q2;
    dphidh = 1.6 - 4.0 * q2 + 4.0 * q2 * q - 1.5 * q4 + 0.2 * q4 * q;
  } else {
    dphidh = 0.0;
  }
}

// Potential and force of a mass smoothed with the kernel; beyond q = 2 those of a point mass.
inline void kernel_softening(double q2, double q, double& potensoft, double& fsoft) {
  if (q < 1.0) {
    const double q4 = q2 * q2;
    potensoft = q4 * q / 10.0 - 3.0 * q4 / 10.0 + 2.0 * q2 / 3.0 - 1.4;
    fsoft = q * (15.0 * q2 * q - 36.0 * q2 + 40.0) / 30.0;
  } else if (q < 2.0) {
    const double q4 = q2 * q2;
    const double q5 = q4 * q;
    potensoft = (q * (9.0 * q4 - q5 - 30.0 * q2 * q + 40.0 * q2 - 48.0) + 2.0) / (30.0 * q);
    fsoft = (80.0 * q2 * q + 36.0 * q5 - 5.0 * q5 * q - 90.0 * q4 - 2.0) / (30.0 * q2);
  } else {
    potensoft = -1.0 / q;
    fsoft = 1.0 / q2;
  }
}

// The drag kernel q^2 w(q), normalised by cnormk_drag.
inline double wkern_drag(double q2, double q) { return q2 * wkern(q2, q); }

}  // namespace corvane::kernel
