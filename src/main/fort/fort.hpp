#pragma once
// The Fortran-faithful layer every module uses.
#include "main/fort/arrays.hpp"
#include "main/fort/format.hpp"
#include "main/fort/listread.hpp"
#include "main/fort/numeric.hpp"
#include "main/fort/stop.hpp"
#include "main/fort/strings.hpp"
#include "main/fort/units.hpp"
